// SPDX-License-Identifier: GPL-3.0-or-later
// For tests of ticks that must never nest: an event loop run for a while, and
// a probe that records how deep handlers were entered.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace ondrava::testing {

inline void RunLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct NestingProbe {
    int depth = 0;
    int deepest = 0;
    int ticks = 0;
    void Enter() {
        ++ticks;
        deepest = std::max(deepest, ++depth);
    }
    void Leave() { --depth; }
};

} // namespace ondrava::testing
