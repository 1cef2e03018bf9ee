// Reads a file whole, the one way the program reads files: the settings file,
// the state pictures and the skin file.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace ondrava {

struct WholeFile {
    std::string bytes;
    int error = 0;          // the errno of a failed open or read; 0 when read
    bool truncated = false; // the file holds more than the limit; bytes holds the limit's worth
};

// A folder fails with EISDIR. At most `limit` bytes are kept.
WholeFile ReadWholeFile(const std::string& path,
                        std::size_t limit = std::numeric_limits<std::size_t>::max());

} // namespace ondrava
