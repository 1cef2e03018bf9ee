// SPDX-License-Identifier: GPL-3.0-or-later
// ondrava-bench: the analysis half of bench/run-bench.sh.
//   ondrava-bench sweep WAV DURATION_MS INTERVAL_MS tens|pit PREFIX
//       figures of a recorded sweep, as PREFIX.key=value lines
//   ondrava-bench tones WAV DURATION_MS INTERVAL_MS tens|pit
//       the tones of a recorded sweep, a line each: "start_ms hz joined", a
//       joined tone's start being where the pitch changes
//   ondrava-bench latency WAV WATCH_LOG REQUEST_LOG PREFIX
//       for each wall time (ns) in REQUEST_LOG, the delay to the first sound after it
//   ondrava-bench restart BEFORE_WAV BEFORE_LOG AFTER_WAV AFTER_LOG RESTART_NS INTERVAL_MS PREFIX
//       how soon tones came back after the sound server's restart, and their grid
//   ondrava-bench heard WAV WATCH_LOG DURATION_MS INTERVAL_MS tens|pit
//       the tones of a recorded sweep on the wall clock, a line each:
//       "wall_ns hz", a joined tone heard where the pitch changes
//   ondrava-bench table RESULTS... [--PASS RESULTS]...
//       the comparison table from the collected key=value lines: the worst of
//       the repeated runs, then a column for each further pass (loaded,
//       pipewire[-N], pulseaudio-44100, pipewire-44100, pipewire-change, alsa)
//   ondrava-bench counter-wait SECONDS PREFIX
//       the speaker ports' wait on its own: the program's tick counter read in
//       a loop for SECONDS; its CPU time and wake-ups as PREFIX.key=value lines
//   ondrava-bench clocks
//       "wall_ns monotonic_ns", read back to back: ties the wall clock of the
//       request logs to the monotonic clock of X events and the program's log
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "platform/monotonic_tick_counter.h"
#include "recording_clock.h"
#include "restart_analysis.h"
#include "results_table.h"
#include "sweep_analysis.h"
#include "wavscan/wav_file.h"

namespace {

using namespace ondrava;

int Usage() {
    std::fprintf(
        stderr, "usage: ondrava-bench sweep WAV DURATION_MS INTERVAL_MS tens|pit PREFIX\n"
                "       ondrava-bench tones WAV DURATION_MS INTERVAL_MS tens|pit\n"
                "       ondrava-bench latency WAV WATCH_LOG REQUEST_LOG PREFIX\n"
                "       ondrava-bench restart BEFORE_WAV BEFORE_LOG AFTER_WAV AFTER_LOG RESTART_NS "
                "INTERVAL_MS PREFIX\n"
                "       ondrava-bench heard WAV WATCH_LOG DURATION_MS INTERVAL_MS tens|pit\n"
                "       ondrava-bench table RESULTS... [--PASS RESULTS]...\n"
                "       ondrava-bench counter-wait SECONDS PREFIX\n"
                "       ondrava-bench clocks\n");
    return 2;
}

void Print(const std::string& prefix, const char* key, double value) {
    std::printf("%s.%s=%.4f\n", prefix.c_str(), key, value);
}

// WAV DURATION_MS INTERVAL_MS tens|pit, from argv[2] on.
bench::SweepFigures AnalyseSweepOf(char** argv) {
    const auto audio = wavscan::read_wav(argv[2]);
    bench::SweepOptions options;
    options.durationMs = std::atof(argv[3]);
    options.intervalMs = std::atof(argv[4]);
    options.grid = std::string(argv[5]) == "pit" ? bench::PitchGrid::kPitDivisor
                                                 : bench::PitchGrid::kTensOfHertz;
    return bench::AnalyseSweep(audio, options);
}

int Tones(char** argv) {
    for (const auto& tone : AnalyseSweepOf(argv).tones)
        std::printf("%.3f %.2f %d\n", tone.startMs, tone.hz, tone.joinedToPrevious ? 1 : 0);
    return 0;
}

int Heard(char** argv) {
    bench::SweepOptions options;
    options.durationMs = std::atof(argv[4]);
    options.intervalMs = std::atof(argv[5]);
    options.grid = std::string(argv[6]) == "pit" ? bench::PitchGrid::kPitDivisor
                                                 : bench::PitchGrid::kTensOfHertz;
    const auto heard = bench::SweepTonesHeard(argv[2], argv[3], options);
    if (!heard) {
        std::fprintf(stderr, "ondrava-bench: %s holds too few points\n", argv[3]);
        return 1;
    }
    for (const auto& tone : *heard)
        std::printf("%lld %.2f\n", static_cast<long long>(tone.wallNs), tone.hz);
    return 0;
}

int Sweep(char** argv) {
    const std::string prefix = argv[6];
    const auto f = AnalyseSweepOf(argv);
    Print(prefix, "tones", static_cast<double>(f.tones.size()));
    Print(prefix, "joins", f.joins);
    Print(prefix, "max_gap_ms", f.maxGapMs);
    Print(prefix, "mean_gap_ms", f.meanGapMs);
    Print(prefix, "max_length_error_ms", f.maxLengthErrorMs);
    Print(prefix, "mean_length_error_ms", f.meanAbsLengthErrorMs);
    Print(prefix, "lengths_measured", f.lengthsMeasured);
    Print(prefix, "max_pitch_error_hz", f.maxPitchErrorHz);
    Print(prefix, "edge_margin_db", f.worstEdgeMarginDb);
    Print(prefix, "join_margin_db", f.worstJoinMarginDb);
    Print(prefix, "dip_db", f.worstDipDb);
    Print(prefix, "drift_ms", f.driftMs);
    Print(prefix, "max_drift_ms", f.maxDriftMs);
    return 0;
}

int Latency(char** argv) {
    const auto audio = wavscan::read_wav(argv[2]);
    const auto clock = bench::RecordingClock::FromWatchLog(argv[3], audio.sample_rate);
    const std::string prefix = argv[5];
    if (!clock) {
        std::fprintf(stderr, "ondrava-bench: %s holds too few points\n", argv[3]);
        return 1;
    }
    std::ifstream requests(argv[4]);
    long long ns = 0;
    int n = 0;
    double sum = 0.0, worst = 0.0;
    while (requests >> ns) {
        // A little before the request: the clock may place samples up to a
        // fraction of a millisecond early.
        const long from = static_cast<long>(clock->SampleAt(ns)) - audio.sample_rate / 1000;
        const long first = bench::FirstSoundFrom(audio, from);
        if (first < 0) continue;
        const double ms =
            static_cast<double>(clock->WallNsOf(static_cast<double>(first)) - ns) / 1e6;
        ++n;
        sum += ms;
        worst = std::max(worst, ms);
        Print(prefix, ("request_" + std::to_string(n) + "_ms").c_str(), ms);
    }
    Print(prefix, "requests", n);
    if (n > 0) {
        Print(prefix, "mean_ms", sum / n);
        Print(prefix, "max_ms", worst);
    }
    return 0;
}

int Restart(char** argv) {
    const auto figures = bench::AnalyseRestart(argv[2], argv[3], argv[4], argv[5],
                                               std::atoll(argv[6]), std::atof(argv[7]));
    if (!figures) {
        std::fprintf(stderr, "ondrava-bench: no tones before or after the restart\n");
        return 1;
    }
    Print(argv[8], "resume_s", figures->resumeSeconds);
    Print(argv[8], "phase_shift_ms", figures->phaseShiftMs);
    return 0;
}

// A pass's column heading: "loaded", "pipewire", "pipewire-N" (PipeWire with
// its quantum forced to N), or one of the conditions the stream meets on
// desktops: "pulseaudio-44100", "pipewire-44100", "pipewire-change", "alsa".
std::string PassHeading(const std::string& pass) {
    if (pass == "loaded") return "beside stress-ng --cpu 2";
    if (pass == "pipewire") return "PipeWire, its own quantum";
    if (pass == "pulseaudio-44100") return "PulseAudio, null sink at 44100 Hz";
    if (pass == "pipewire-44100") return "PipeWire, graph at 44100 Hz, quantum 1024";
    if (pass == "pipewire-change")
        return "PipeWire, quantum 1024 → 2048 → 512 → 1024 during each sweep";
    if (pass == "alsa") return "ALSA, no sound server (a file device; aplay for paplay)";
    if (pass.starts_with("pipewire-")) return "PipeWire, quantum " + pass.substr(9);
    return pass;
}

int Table(int argc, char** argv) {
    bench::TableSources sources;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--") && i + 1 < argc)
            sources.passes.push_back({PassHeading(arg.substr(2)), argv[++i]});
        else
            sources.runs.emplace_back(arg);
    }
    return bench::PrintTable(sources);
}

// The floor under the speaker ports' CPU figures: what their wait costs with
// nothing else running, as the program reads the counter (it sleeps to the
// next millisecond once read often enough within one).
int CounterWait(char** argv) {
    const uint32_t ms = static_cast<uint32_t>(std::atof(argv[2]) * 1000.0);
    MonotonicTickCounter counter;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const uint32_t start = counter.GetTickCount();
    while (counter.GetTickCount() - start < ms) {
    }
    getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_utime) - seconds(before.ru_stime);
    const long switches = after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw;
    Print(argv[3], "cpu_s", cpu);
    Print(argv[3], "seconds", ms / 1000.0);
    Print(argv[3], "wakeups", static_cast<double>(switches));
    return 0;
}

int Clocks() {
    timespec wall{}, mono{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    std::printf("%lld %lld\n", wall.tv_sec * 1'000'000'000LL + wall.tv_nsec,
                mono.tv_sec * 1'000'000'000LL + mono.tv_nsec);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 7 && std::string(argv[1]) == "sweep") return Sweep(argv);
        if (argc == 6 && std::string(argv[1]) == "tones") return Tones(argv);
        if (argc == 7 && std::string(argv[1]) == "heard") return Heard(argv);
        if (argc == 6 && std::string(argv[1]) == "latency") return Latency(argv);
        if (argc == 9 && std::string(argv[1]) == "restart") return Restart(argv);
        if (argc >= 3 && std::string(argv[1]) == "table") return Table(argc, argv);
        if (argc == 4 && std::string(argv[1]) == "counter-wait") return CounterWait(argv);
        if (argc == 2 && std::string(argv[1]) == "clocks") return Clocks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ondrava-bench: %s\n", error.what());
        return 1;
    }
    return Usage();
}
