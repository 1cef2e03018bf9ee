// SPDX-License-Identifier: GPL-3.0-or-later
// ondrava-bench-watch FILE: until stopped by a signal, prints "wall_ns bytes"
// whenever FILE has grown, polling every half millisecond. The bench runs it
// beside the recorder to tie the recording to the wall clock.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void Stop(int) {
    g_stop = 1;
}

long long WallNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ondrava-bench-watch FILE\n");
        return 2;
    }
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    long long last = -1;
    const timespec pause{0, 500'000};
    while (!g_stop) {
        struct stat info {};
        if (stat(argv[1], &info) == 0 && info.st_size != last) {
            last = info.st_size;
            std::printf("%lld %lld\n", WallNs(), last);
        }
        nanosleep(&pause, nullptr);
    }
    std::fflush(stdout);
    return 0;
}
