/*
 * Loads a BMP image from disk in two stages: the file is read completely into memory, then its
 * header is checked and Qt decodes the bytes. Failures to open or read become EFOpenError with the
 * full path and the system's reason, while bad content raises EReadError or EInvalidGraphic.
 */
#include "platform/qt/bitmap_file.h"

#include "platform/exceptions.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrava {
namespace {

constexpr size_t kFileHeaderSize = 14;

// The system's text for an error, without trailing blanks and full stops.
std::string ReasonText(int error) {
    std::string reason = std::strerror(error);
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
    return reason;
}

// The error number arrives by value, so calls made while building the message cannot change it.
[[noreturn]] void CannotOpen(const std::string& path, int error) {
    throw EFOpenError("Cannot open file \"" + FullPath(path) + "\". " + ReasonText(error));
}

std::string ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) CannotOpen(path, errno);
    struct stat info {};
    // Opening a folder read-only succeeds on POSIX systems, so it has to be recognised here.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        CannotOpen(path, EISDIR);
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            CannotOpen(path, error);
        }
        if (got == 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return data;
}

} // namespace

// Works on the text alone: "/a/b/../c" becomes "/a/c" without resolving symbolic links.
std::string FullPath(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

QImage LoadBitmapFile(const std::string& path) {
    const std::string data = ReadWholeFile(path);
    // An empty file gives a null image, not an exception; 1 to 13 bytes raise EReadError.
    if (data.empty()) return QImage();
    if (data.size() < kFileHeaderSize) throw EReadError("Stream read error");
    if (data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()), "BMP"))
        throw EInvalidGraphic("Bitmap image is not valid");
    return image;
}

} // namespace ondrava
