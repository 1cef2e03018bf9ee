#include "platform/profile/file_replace.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ondrava {
namespace {

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
  public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void Keep() { path_.clear(); }

  private:
    int fd_;
    std::string path_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Opens a fresh file next to the target; O_EXCL makes sure it is ours alone.
int CreateTempFile(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = ParentFolder(path);
    const std::string prefix = (folder.ends_with('/') ? folder : folder + "/") + "." +
                               path.substr(path.find_last_of('/') + 1) + ".tmp-" +
                               std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = prefix + std::to_string(counter.fetch_add(1));
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The new content is already in place; a folder that cannot be synced
    // (some file systems refuse) only weakens durability, so it is not a failure.
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (path.find_first_not_of('/') >= slash) return "/";
    return path.substr(0, slash);
}

bool IsWritableLikeWindows(const std::string& path, const struct stat& info) {
    return ::access(path.c_str(), W_OK) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes,
                         const struct stat* keepFrom) {
    std::string tempPath;
    const int fd = CreateTempFile(path, tempPath);
    if (fd < 0) return false;
    TempFile temp(fd, tempPath);

    if (keepFrom) {
        // Owner first: changing it may clear set-id bits that fchmod then restores.
        // Only root may give a file away, so a refused chown is not an error.
        if (::fchown(temp.fd(), keepFrom->st_uid, keepFrom->st_gid) != 0 && errno != EPERM)
            return false;
        if (::fchmod(temp.fd(), keepFrom->st_mode & 07777) != 0) return false;
    }
    if (!WriteAll(temp.fd(), bytes)) return false;
    if (::fsync(temp.fd()) != 0) return false;
    if (!temp.Close()) return false;
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return false;
    temp.Keep();
    SyncFolder(ParentFolder(path));
    return true;
}

} // namespace ondrava
