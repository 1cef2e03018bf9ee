// SPDX-License-Identifier: GPL-3.0-or-later
// ondrava-render: the sweep of Ondrava 2.0 as a sound file, sample for sample
// as the program sends it to the sound server.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "render/command_line.h"
#include "render/offline_output.h"
#include "render/progress_bar.h"
#include "render/sound_file.h"
#include "render/sweep_render.h"
#include "render/sweep_texts.h"

namespace {

using namespace ondrava::render;

// Turns a command line into one finished sound file and, unless told to be quiet, a summary on the
// error stream. ParseArgs collects the options, ParametersOf merges them with the settings file,
// and Run chooses between a loop and a plain sweep, both of which go through RenderToFile.
// Failures are thrown from wherever they are found, and RunCommand turns them into a message and
// an exit status.
constexpr const char* kUsage =
    "usage: ondrava-render [OPTIONS] (--length TIME | --ticks N) OUTPUT.wav|OUTPUT.flac\n"
    "       ondrava-render [OPTIONS] --loop [--ticks N] OUTPUT.wav|OUTPUT.flac\n"
    "Renders the sweep of Ondrava 2.0 to a sound file, sample for sample as the program\n"
    "sends it to the sound server: the same tones, fades, joins and pitches.\n"
    "\n"
    "The parameters, named like the window's boxes (numbers as typed there: decimal, or\n"
    "hexadecimal after $, x or 0x):\n"
    "  --ini FILE           take them from this settings file (TORVEK.INI, section Ondrava2)\n"
    "  --time-change MS     milliseconds between steps (default 1000)\n"
    "  --value-change HZ    the step in Hz (default 10)\n"
    "  --duration MS        milliseconds per tone (default 1000; -1 leaves each tone sounding)\n"
    "                       an option given with --ini replaces the file's value\n"
    "  --start HZ           the slider's position before the first tick (default 15000)\n"
    "  --family nt|9x       nt: the tone service's sine (default); 9x: the PC speaker's\n"
    "                       band-limited square at 1193181/divisor Hz\n"
    "How much:\n"
    "  --length TIME        the ticks that start within TIME: 90, 90s, 15m or 2h\n"
    "  --ticks N            N ticks\n"
    "  --loop               a file to play over and over: one turn of the band (the ticks\n"
    "                       until the slider is back where it started), or N ticks with\n"
    "                       --ticks; its end joins its start as one tone joins the next\n"
    "  --rate HZ            sample rate (default 48000, the program's)\n"
    "  --quiet              no progress bar\n"
    "  -h, --help           this text\n"
    "  --version            the version\n"
    "\n"
    "The file starts as the program's stream does, with the first tick's tone 9 ms\n"
    "after the tick (the program's scheduling lead, less a server's latency), and\n"
    "ends when the last tone has died away. With --loop it holds exactly the turn:\n"
    "it starts on the first tick, without lead, and ends where the first tick comes\n"
    "again.\n"
    "WAV holds the samples exactly (32-bit float), FLAC to 24 bits. The file appears\n"
    "only when complete; an error or Ctrl+C leaves nothing behind.\n";

// What the command line asked for, before the parameter texts are converted. The optionals tell an
// option left out from one given, which is what lets a given one replace the settings file's
// value.
struct Options {
    SweepTexts texts;
    std::optional<std::string> iniPath;
    std::optional<ParameterText> timeChange, valueChange, duration;
    std::optional<std::string> start;
    Family family = Family::kNT;
    RenderEnd end;
    // Set by --length and --ticks alike. While it is false, ParseArgs accepts the command line
    // only with --loop.
    bool haveEnd = false;
    bool loop = false;
    // Stays 0 unless --rate is given; Run then takes the rate of the program's stream.
    unsigned rate = 0;
    bool quiet = false;
    std::string output;
};

// The whole text must be a number, so 90x is refused, as are an empty text, zero and negative
// values. Writing the test as !(value > 0) also turns away NaN, which a test for value <= 0 would
// let through.
double ParseNumber(std::string_view text, const std::string& option) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !(value > 0))
        throw UsageError(option + " needs a positive number, not '" + std::string(text) + "'");
    return value;
}

// A last letter of s, m or h picks the milliseconds per unit and is cut off; a bare number counts
// as seconds. 1.5m becomes 1.5 * 60000 = 90000 ms. A unit alone leaves an empty text, which
// ParseNumber refuses.
std::chrono::milliseconds ParseLength(std::string_view text) {
    double unit = 1000;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            unit = 1000;
            text.remove_suffix(1);
            break;
        case 'm':
            unit = 60000;
            text.remove_suffix(1);
            break;
        case 'h':
            unit = 3600000;
            text.remove_suffix(1);
            break;
        default:
            break;
        }
    }
    const double seconds = ParseNumber(text, "--length");
    // Compared as a double, so that a huge or infinite value is refused before the cast to an
    // integer, which could not hold it. The half added below rounds to the nearest millisecond.
    if (seconds * unit > 24 * 3600000.0) throw UsageError("--length: at most 24h");
    return std::chrono::milliseconds(static_cast<long long>(seconds * unit + 0.5));
}

// Options may come in any order, so rules that involve several of them are checked after the loop,
// once everything is known.
Options ParseArgs(int argc, char** argv) {
    Options options;
    CommandLine line(argc, argv, "ondrava-render", kUsage);
    while (line.Next()) {
        // A reference to the line's current argument, which Value leaves as it is, so arg still
        // names the option once its value has been taken.
        const std::string& arg = line.Arg();
        if (arg == "--ini") {
            options.iniPath = line.Value();
        } else if (arg == "--time-change") {
            options.timeChange = ParameterText{line.Value(), arg};
        } else if (arg == "--value-change") {
            options.valueChange = ParameterText{line.Value(), arg};
        } else if (arg == "--duration") {
            options.duration = ParameterText{line.Value(), arg};
        } else if (arg == "--start") {
            options.start = line.Value();
        } else if (arg == "--family") {
            const std::string family = line.Value();
            if (family == "nt" || family == "NT")
                options.family = Family::kNT;
            else if (family == "9x" || family == "9X")
                options.family = Family::k9x;
            else
                throw UsageError("--family is nt or 9x, not '" + family + "'");
        } else if (arg == "--length" || arg == "--ticks") {
            // One flag serves both options: --length 90 --ticks 5 fails, and so does either of
            // them given twice.
            if (options.haveEnd) throw UsageError("give --length or --ticks, once");
            options.haveEnd = true;
            const std::string text = line.Value();
            if (arg == "--length") {
                options.end.length = ParseLength(text);
            } else {
                const double ticks = ParseNumber(text, arg);
                // A fraction does not survive the trip through an integer: 2.5 comes back as 2 and
                // is refused.
                if (ticks != static_cast<double>(static_cast<uint64_t>(ticks)))
                    throw UsageError("--ticks needs a whole number");
                options.end.ticks = static_cast<uint64_t>(ticks);
            }
        } else if (arg == "--rate") {
            const double rate = ParseNumber(line.Value(), arg);
            // The range is tested first, so the cast to unsigned sees only values it can hold.
            if (rate < 8000 || rate > 384000 || rate != static_cast<unsigned>(rate))
                throw UsageError("--rate: a whole number of Hz from 8000 to 384000");
            options.rate = static_cast<unsigned>(rate);
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg.starts_with("-") && arg != "-") {
            // A lone - is let through as an output name, and SoundFormatOf later refuses it for
            // having no extension.
            throw UsageError("unknown option " + arg);
        } else {
            if (!options.output.empty()) throw UsageError("one output file only");
            options.output = arg;
        }
    }
    if (options.loop && options.end.length.count() > 0)
        throw UsageError("--loop renders a turn of the band or --ticks N, not --length");
    if (!options.haveEnd && !options.loop)
        throw UsageError("say how much to render: --length TIME or --ticks N");
    if (options.output.empty()) throw UsageError("name the output file (.wav or .flac)");
    return options;
}

// Applies the sources in rising order of precedence: the defaults in texts, the settings file,
// then the options. The conversion comes last, so ConvertTexts sees only the texts that won. The
// start position has no place in texts and is converted by itself, under its option's name.
SweepParameters ParametersOf(Options& options) {
    if (options.iniPath) LoadSettingsFile(*options.iniPath, options.texts);
    if (options.timeChange) options.texts.timeChange = *options.timeChange;
    if (options.valueChange) options.texts.valueChange = *options.valueChange;
    if (options.duration) options.texts.duration = *options.duration;
    SweepParameters parameters;
    ConvertTexts(options.texts, parameters);
    parameters.family = options.family;
    if (options.start) parameters.startPosition = ConvertText({*options.start, "--start"});
    return parameters;
}

// The rendered sweep written to the file, with a bar on long renders.
template <typename Render>
auto RenderToFile(const Options& options, unsigned rate, std::chrono::milliseconds planned,
                  const Render& render) {
    // Created before rendering, so a folder that cannot be written fails at once. The planned
    // length becomes a frame count, from which the writer chooses between plain WAV and RF64:
    // 90000 ms at 48000 Hz gives 4320000 frames.
    SoundFileWriter file(options.output, rate,
                         static_cast<uint64_t>(planned.count()) * rate / 1000);
    // Long renders show a bar; a few seconds of sound render too fast to need one.
    ProgressBar bar(stderr, planned);
    // When this is false Show is not called, and Finish then has no line to end.
    const bool showBar = !options.quiet && planned >= std::chrono::minutes(1);
    const auto result = render([&file](std::span<const float> samples) { file.Write(samples); },
                               [&](double fraction) {
                                   if (showBar) bar.Show(fraction);
                               });
    // Reached only when render returned. If it throws, the writer is destroyed uncommitted and
    // removes its hidden file.
    file.Commit();
    // On an exception the bar's destructor does this instead, so the error message still starts on
    // a line of its own.
    bar.Finish();
    return result;
}

int Run(int argc, char** argv) {
    Options options = ParseArgs(argc, argv);
    SweepParameters parameters = ParametersOf(options);
    // Called only for the exception it throws on an unknown extension; the writer works out the
    // format again for itself.
    SoundFormatOf(options.output); // before any work
    const unsigned rate = options.rate != 0 ? options.rate : OfflineOutput::StreamRate();

    uint64_t ticks = 0;
    uint64_t frames = 0;
    std::string turns;
    if (options.loop) {
        // The tick count is settled here to plan the length, which sizes the file and the bar.
        // RenderLoop is given the option as it stands, 0 when no count was asked for.
        const uint64_t turnTicks = options.end.ticks != 0
                                       ? options.end.ticks
                                       : TurnOf(parameters.startPosition, parameters.step).ticks;
        const auto result =
            RenderToFile(options, rate, PlannedLength(parameters, RenderEnd{turnTicks, {}}),
                         [&](const SampleSink& sink, const Progress& progress) {
                             return RenderLoop(parameters, options.end.ticks, rate, sink, progress);
                         });
        ticks = result.ticks;
        frames = result.frames;
        turns = result.turns > 1 ? " in " + std::to_string(result.turns) + " turns" : "";
    } else {
        const auto result =
            RenderToFile(options, rate, PlannedLength(parameters, options.end),
                         [&](const SampleSink& sink, const Progress& progress) {
                             return RenderSweep(parameters, options.end, rate, sink, progress);
                         });
        ticks = result.ticks;
        frames = result.frames;
    }
    // The length shown comes from the frames the render reported, not from the plan: 72000 frames
    // at 48000 Hz print as 1.500 s.
    if (!options.quiet)
        std::fprintf(stderr, "%s: %llu ticks%s, %.3f s\n", options.output.c_str(),
                     static_cast<unsigned long long>(ticks), turns.c_str(),
                     static_cast<double>(frames) / rate);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return ondrava::render::RunCommand("ondrava-render", [&] { return Run(argc, argv); });
}
