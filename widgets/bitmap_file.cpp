// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/bitmap_file.h"

#include "platform/exceptions.h"
#include "platform/whole_file.h"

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
// Larger than any plausible bitmap (8192 x 4096 at 32 bits is 128 MiB): such
// a file is not read into memory whole.
constexpr size_t kMaxBitmapFileSize = 128u << 20;

// The system's text for an error, without trailing blanks and full stops.
std::string ReasonText(int error) {
    std::string reason = std::strerror(error);
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

[[noreturn]] void CannotOpen(const std::string& path, int error) {
    throw EFOpenError("Cannot open file \"" + FullPath(path) + "\". " + ReasonText(error));
}

} // namespace

std::string FullPath(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

QImage LoadBitmapFile(const std::string& path) {
    const WholeFile file = ReadWholeFile(path, kMaxBitmapFileSize);
    if (file.error) CannotOpen(path, file.error);
    const std::string& data = file.bytes;
    if (file.truncated) throw EInvalidGraphic("Bitmap image is not valid");
    if (data.empty()) return QImage();
    if (data.size() < kFileHeaderSize) throw EReadError("Stream read error");
    if (data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(data.data()),
                            static_cast<int>(data.size()), "BMP"))
        throw EInvalidGraphic("Bitmap image is not valid");
    return image;
}

} // namespace ondrava
