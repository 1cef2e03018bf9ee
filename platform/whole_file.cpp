#include "platform/whole_file.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrava {

WholeFile ReadWholeFile(const std::string& path, std::size_t limit) {
    WholeFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        file.error = EISDIR;
        return file;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            file.error = errno;
            file.bytes.clear();
            break;
        }
        if (got == 0) break;
        const std::size_t room = limit - file.bytes.size();
        file.bytes.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        if (static_cast<std::size_t>(got) > room) {
            file.truncated = true;
            break;
        }
    }
    ::close(fd);
    return file;
}

} // namespace ondrava
