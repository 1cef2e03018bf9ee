// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/profile/file_replace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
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

bool PWriteAll(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

std::string FolderPrefix(const std::string& path) {
    const std::string folder = ParentFolder(path);
    return folder.ends_with('/') ? folder : folder + "/";
}

// Temporary files are named ".<name>.tmp-<pid>-<n>" after the file they replace.
std::string TempNamePrefix(const std::string& path) {
    return "." + path.substr(path.find_last_of('/') + 1) + ".tmp-";
}

// The process id in a temporary file's name, or 0 when the name is not one of ours.
pid_t TempFileOwner(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return 0;
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
    const std::string_view pid = name.substr(0, dash), serial = name.substr(dash + 1);
    const auto digits = [](std::string_view s) {
        return s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(pid) || !digits(serial)) return 0;
    return static_cast<pid_t>(std::atoi(std::string(pid).c_str()));
}

} // namespace

void RemoveOrphanedTempFiles(const std::string& path) {
    const std::string folder = FolderPrefix(path);
    const std::string prefix = TempNamePrefix(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TempFileOwner(entry->d_name, prefix);
        // A live process (or one we may not signal) may still be writing its file.
        if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
            ::unlink((folder + entry->d_name).c_str());
    }
    ::closedir(dir);
}

namespace {

// Opens a fresh file next to the target; O_EXCL makes sure it is ours alone.
int CreateTempFile(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::string prefix =
        FolderPrefix(path) + TempNamePrefix(path) + std::to_string(::getpid()) + "-";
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

bool ReplaceFileContents(const std::string& path, const ContentWriter& write,
                         const struct stat* keepFrom) {
    RemoveOrphanedTempFiles(path);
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
    if (!write(temp.fd())) return false;
    if (::fsync(temp.fd()) != 0) return false;
    if (!temp.Close()) return false;
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return false;
    temp.Keep();
    SyncFolder(ParentFolder(path));
    return true;
}

bool RewriteTailInPlace(int fd, std::size_t from, std::size_t oldSize, std::string_view tail) {
    const std::size_t newSize = from + tail.size();
    if (newSize > oldSize) {
        // Room first: a disk that is full refuses here, before any old byte
        // is overwritten. File systems without reservations go on unchecked.
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                        static_cast<off_t>(newSize - oldSize)) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS)
            return false;
    }
    if (!PWriteAll(fd, tail, static_cast<off_t>(from)) || ::fsync(fd) != 0) return false;
    if (newSize < oldSize) {
        if (::ftruncate(fd, static_cast<off_t>(newSize)) != 0 || ::fsync(fd) != 0) return false;
    }
    return true;
}

} // namespace ondrava
