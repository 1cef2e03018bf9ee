// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/whole_file.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ondrava {

RegularFile::RegularFile(const std::string& path, int flags) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    if (::fstat(fd_, &info_) != 0) {
        error_ = errno;
    } else if (!S_ISREG(info_.st_mode)) {
        error_ = S_ISDIR(info_.st_mode) ? EISDIR : EINVAL;
    } else {
        // A regular file never blocks; reads go back to the usual mode anyway.
        const int status = ::fcntl(fd_, F_GETFL);
        if (status < 0 || ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) != 0) error_ = errno;
    }
    if (error_) {
        ::close(fd_);
        fd_ = -1;
    }
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

int RegularFile::ReadChunks(const std::function<bool(std::string_view)>& consume) const {
    if (fd_ < 0) return error_;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0 || !consume({buffer, static_cast<std::size_t>(got)})) return 0;
    }
}

WholeFile ReadWholeFile(const std::string& path, std::size_t limit) {
    WholeFile file;
    const RegularFile source(path, O_RDONLY);
    if (source.Error()) {
        file.error = source.Error();
        return file;
    }
    // A file larger than the limit is refused by its size, without reading it.
    const auto size = static_cast<std::size_t>(source.Info().st_size);
    if (size > limit) {
        file.truncated = true;
        return file;
    }
    file.bytes.reserve(size);
    file.error = source.ReadChunks([&](std::string_view chunk) {
        const std::size_t room = limit - file.bytes.size();
        file.bytes.append(chunk.substr(0, room));
        file.truncated = chunk.size() > room;
        return !file.truncated;
    });
    if (file.error) file.bytes.clear();
    return file;
}

} // namespace ondrava
