// SPDX-License-Identifier: GPL-3.0-or-later
// wavscan: lists the tones in a WAV recording, one line per tone:
//   start_ms end_ms freq_hz level_dbfs
// or, with --first-onset, the time of the first sound.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "wavscan/tone_scan.h"
#include "wavscan/wav_file.h"

namespace {

using ondrava::wavscan::ScanOptions;
using ondrava::wavscan::Tone;

// Command line front end: turns the arguments into scan options, reads the file, runs one of the
// two scans and prints the result as plain text or JSON. parse_args fills an Args that main hands
// on to the scanner and the printers. Results go to stdout and messages to stderr, so the output
// can be piped. The exit status is part of the interface and has to stay in step with this text.
constexpr const char* kUsage =
    "usage: wavscan [OPTIONS] FILE.wav\n"
    "Prints one line per tone: start_ms end_ms freq_hz level_dbfs\n"
    "  --first-onset        print only the time (ms) of the first sample above the threshold\n"
    "  --json               print a JSON array of {start_ms, end_ms, freq_hz, level_dbfs}\n"
    "                       (with --first-onset: {\"first_onset_ms\": T})\n"
    "  --window-ms X        RMS window of the envelope (default 1); gaps shorter than it merge\n"
    "  --threshold-db X     tone threshold relative to the loudest window (default -20)\n"
    "  --hysteresis-db X    a tone ends this far below the threshold (default 6)\n"
    "  --floor-dbfs X       ignore anything quieter than this (default -60)\n"
    "  --min-ms X           drop tones shorter than this (default 0)\n"
    "Exit status: 0 done, 1 --first-onset found no sound, 2 bad usage or unreadable file.\n";

struct Args {
    ScanOptions options;
    bool first_onset = false;
    bool json = false;
    std::string file;
};

// The whole text must be a number, so "5ms" fails although from_chars reads the 5. In that case
// out has already been overwritten, which does no harm because parse_args then gives up. Parsing
// does not depend on the locale.
bool parse_number(std::string_view text, double& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

bool parse_args(int argc, char** argv, Args& args) {
    // The pointers lead straight into args.options, so a value is stored as it is parsed and
    // options not given keep their ScanOptions defaults. A new numeric option needs a row here and
    // a line in kUsage.
    const std::pair<std::string_view, double*> numeric[] = {
        {"--window-ms", &args.options.window_ms},
        {"--threshold-db", &args.options.threshold_db},
        {"--hysteresis-db", &args.options.hysteresis_db},
        {"--floor-dbfs", &args.options.floor_dbfs},
        {"--min-ms", &args.options.min_ms},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--first-onset") {
            args.first_onset = true;
            continue;
        }
        if (arg == "--json") {
            args.json = true;
            continue;
        }
        bool matched = false;
        for (const auto& [name, target] : numeric) {
            if (arg != name) continue;
            // The next argument is taken as the value even if it begins with a dash, so
            // "--threshold-db -30" works.
            if (i + 1 >= argc || !parse_number(argv[i + 1], *target)) {
                std::fprintf(stderr, "wavscan: %s needs a number\n", argv[i]);
                return false;
            }
            // Skips the value. arg still views the option name, so the remaining rows are not
            // compared with the value.
            ++i;
            matched = true;
        }
        if (matched) continue;
        // Reached only by arguments that matched no option, so a leading dash means an unknown
        // option; a second file name is refused too.
        if (arg.starts_with("-") || !args.file.empty()) {
            std::fprintf(stderr, "wavscan: unexpected argument '%s'\n", argv[i]);
            return false;
        }
        args.file = arg;
    }
    // No message of its own is needed, since main prints the usage text after every failed parse.
    if (args.file.empty()) return false;
    if (args.options.window_ms <= 0.0) {
        std::fprintf(stderr, "wavscan: --window-ms must be positive\n");
        return false;
    }
    return true;
}

// With no tones the plain form prints nothing, while the JSON form still prints a valid empty
// array, "[]".
void print_tones(const std::vector<Tone>& tones, bool json) {
    if (!json) {
        for (const Tone& t : tones) {
            std::printf("%.3f %.3f %.2f %.2f\n", t.start_ms, t.end_ms, t.frequency_hz,
                        t.level_dbfs);
        }
        return;
    }
    std::printf("[");
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const Tone& t = tones[i];
        // The comma goes before every element but the first, so none trails the last one.
        std::printf(
            "%s\n  {\"start_ms\": %.3f, \"end_ms\": %.3f, \"freq_hz\": %.2f, \"level_dbfs\": %.2f}",
            i == 0 ? "" : ",", t.start_ms, t.end_ms, t.frequency_hz, t.level_dbfs);
    }
    std::printf("%s]\n", tones.empty() ? "" : "\n");
}

} // namespace

int main(int argc, char** argv) {
    Args args;
    if (!parse_args(argc, argv, args)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const auto audio = ondrava::wavscan::read_wav(args.file);
        if (args.first_onset) {
            const auto onset = ondrava::wavscan::first_onset_ms(audio, args.options);
            // With --json too, silence leaves stdout empty; callers have to look at the exit
            // status.
            if (!onset) {
                std::fprintf(stderr, "wavscan: no sound above the threshold in %s\n",
                             args.file.c_str());
                return 1;
            }
            // Both formats must take exactly one double, as they share the argument.
            std::printf(args.json ? "{\"first_onset_ms\": %.3f}\n" : "%.3f\n", *onset);
            return 0;
        }
        print_tones(ondrava::wavscan::scan_tones(audio, args.options), args.json);
    } catch (const ondrava::wavscan::WavError& e) {
        std::fprintf(stderr, "wavscan: %s\n", e.what());
        return 2;
    }
    return 0;
}
