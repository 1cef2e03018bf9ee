// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the program reads files: the settings file, the state pictures
// and the skin file. Only regular files are read; a FIFO, a device or a
// folder counts as unreadable, and opening never waits on one.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace ondrava {

// An open regular file, closed when this goes away.
class RegularFile {
  public:
    // `flags` is O_RDONLY or O_RDWR. A folder fails with EISDIR, any other
    // file that is not a regular one with EINVAL.
    RegularFile(const std::string& path, int flags);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int Error() const { return error_; } // errno of the failed open; 0 when open
    int Descriptor() const { return fd_; }
    const struct stat& Info() const { return info_; }

    // Hands the file from the current offset to `consume` in chunks of at
    // most 64 KiB; `consume` returns false to stop early. Returns 0, or the
    // errno of a failed read.
    int ReadChunks(const std::function<bool(std::string_view)>& consume) const;

  private:
    int fd_ = -1;
    int error_ = 0;
    struct stat info_ {};
};

struct WholeFile {
    std::string bytes;
    int error = 0; // the errno of a failed open or read; 0 when read
    // The file holds more than the limit: bytes is empty when the open file's
    // size says so, and holds the limit's worth when it grew past it while read.
    bool truncated = false;
};

// At most `limit` bytes are kept; a file already larger is not read at all.
WholeFile ReadWholeFile(const std::string& path,
                        std::size_t limit = std::numeric_limits<std::size_t>::max());

} // namespace ondrava
