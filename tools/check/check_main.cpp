// SPDX-License-Identifier: GPL-3.0-or-later
// ondrava-check: can this computer sound the band at all? Plays a 1 kHz
// reference and steps through 15–20 kHz (to 22 kHz where the rate allows) on
// the default output, records the default input, and reports what it measured.
#include <QGuiApplication>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "check/pulse_io.h"
#include "check/response.h"
#include "check/response_plot.h"
#include "render/command_line.h"
#include "render/sound_file.h"
#include "wavscan/wav_file.h"

namespace {

using namespace ondrava::check;
using ondrava::render::CommandLine;
using ondrava::render::UsageError;

// Turns the command line into one of three runs: write the test tones to a file and stop, measure
// an existing recording, or play the tones while recording them. The two measuring runs meet in
// Analyse, whose Response feeds both the printed report and the optional picture. The CheckPlan
// ties the steps together, since the same plan must produce the tones and interpret the recording;
// its sample rate is therefore settled before anything is played or measured. Bad arguments leave
// Run as a UsageError, inside the call that main hands to RunCommand.
constexpr const char* kUsage =
    "usage: ondrava-check [--plot FILE.png] [--rate HZ] [--save-recording FILE.wav]\n"
    "       ondrava-check --analyse RECORDING.wav [--plot FILE.png]\n"
    "       ondrava-check --write-stimulus FILE.wav [--rate HZ]\n"
    "Plays a 1 kHz reference, then one tone every 500 Hz from 15 kHz to 20 kHz (22 kHz\n"
    "where the rate allows) on the default output, records the default input (put the\n"
    "microphone near the speaker), and prints per tone the level relative to the\n"
    "reference and the noise floor at that frequency, with a verdict for each band.\n"
    "It measures the speaker and the microphone together.\n"
    "  --plot FILE.png            draw the response as a picture\n"
    "  --rate HZ                  sample rate (default: the output's own, else 48000)\n"
    "  --save-recording FILE.wav  keep what was recorded\n"
    "  --analyse FILE.wav         measure a recording of the stimulus instead of playing\n"
    "  --write-stimulus FILE.wav  write the tones to a file instead of playing them\n"
    "  -h, --help                 this text\n"
    "  --version                  the version\n"
    "Levels are printed to a tenth of a decibel, and the verdicts are taken on them as\n"
    "printed; a level below -120 dBFS is not measured and reads as such.\n"
    "PULSE_SINK and PULSE_SOURCE choose another output or input.\n"
    "Exit status: 0 measured, 1 no measurement, 2 bad usage.\n";

struct Options {
    // An empty optional means the option was not given.
    std::optional<std::string> plot, saveRecording, analyse, writeStimulus;
    // ParseArgs accepts nothing below 32000, so 0 cannot be confused with a rate that was asked
    // for.
    unsigned rate = 0; // the output's own
};

Options ParseArgs(int argc, char** argv) {
    Options options;
    CommandLine line(argc, argv, "ondrava-check", kUsage);
    while (line.Next()) {
        const std::string& arg = line.Arg();
        if (arg == "--plot") {
            options.plot = line.Value();
        } else if (arg == "--save-recording") {
            options.saveRecording = line.Value();
        } else if (arg == "--analyse" || arg == "--analyze") {
            options.analyse = line.Value();
        } else if (arg == "--write-stimulus") {
            options.writeStimulus = line.Value();
        } else if (arg == "--rate") {
            const std::string text = line.Value();
            // from_chars stops at the first character that does not fit, so the end is compared
            // too: "48k" parses as 48 but stops before the k. A sign or a leading blank is an
            // error, and so is a number too large for unsigned.
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), options.rate);
            if (error != std::errc{} || end != text.data() + text.size() || options.rate < 32000 ||
                options.rate > 192000)
                throw UsageError("--rate: a whole number of Hz from 32000 to 192000");
        } else {
            throw UsageError("unexpected argument " + arg);
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (options.analyse && options.writeStimulus)
        throw UsageError("--analyse or --write-stimulus, not both");
    return options;
}

void WriteSound(const std::string& path, const std::vector<float>& samples, unsigned rate) {
    ondrava::render::SoundFileWriter file(path, rate);
    file.Write(samples);
    // Reached only when Write has returned; an exception from it skips the commit.
    file.Commit();
}

void Report(const Response& response, unsigned rate, const std::string& source) {
    std::printf("Measured: %s at %u Hz.\n", source.c_str(), rate);
    std::printf("1 kHz reference recorded at %.1f dBFS.\n", response.referenceDbfs);
    std::printf("%8s %16s %16s   (dB relative to the 1 kHz reference)\n", "Hz", "level", "floor");
    for (const StepLevel& step : response.steps)
        std::printf("%8.0f %16s %16s\n", step.hz, LevelText(response, step.levelDb).c_str(),
                    LevelText(response, step.floorDb).c_str());
    for (const Band& band : response.bands)
        std::printf("%s\n", band.verdict.c_str());
    std::printf("15–20 kHz: the steps lie within %.1f dB of each other.\n", response.spreadDb);
    // A roll-off of 0 means that no step fell far enough. The other branch then names the last
    // step, so the response must hold at least one.
    if (response.rollOffHz > 0)
        std::printf("Roll-off: %.0f Hz is the first step 6 dB or more below 1 kHz.\n",
                    response.rollOffHz);
    else
        std::printf("Roll-off: no step falls 6 dB below 1 kHz up to %.0f Hz.\n",
                    response.steps.back().hz);
}

int Run(int argc, char** argv) {
    const Options options = ParseArgs(argc, argv);
    // Declared outside the block so that the application object lives until the picture is drawn
    // at the end of Run.
    std::unique_ptr<QGuiApplication> gui;
    if (options.plot) { // drawing only, never a window
        // Qt chooses its platform while the application object is constructed, so this has to be
        // set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform's notes (a missing runtime folder and the
        // like) concern windows, which the picture does not need.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        gui = std::make_unique<QGuiApplication>(argc, argv);
    }

    unsigned rate = options.rate;
    // The output is asked only when tones will really be played, so the two file modes do not
    // depend on it. The order is --rate, then the output's own rate, then 48000.
    if (rate == 0 && !options.analyse && !options.writeStimulus) rate = OutputRate();
    CheckPlan plan = MakePlan(rate != 0 ? rate : 48000);
    if (options.writeStimulus) {
        WriteSound(*options.writeStimulus, MakeStimulus(plan), plan.sampleRate);
        return 0;
    }
    std::vector<float> recording;
    std::string source;
    if (options.analyse) {
        auto audio = ondrava::wavscan::read_wav(*options.analyse);
        // The file's own rate replaces the plan made above, and any --rate with it, because the
        // samples can only be read at the rate they were taken.
        plan = MakePlan(static_cast<unsigned>(audio.sample_rate));
        recording = std::move(audio.samples);
        source = "the recording " + *options.analyse;
    } else {
        const std::vector<float> stimulus = MakeStimulus(plan);
        // The size is in bytes: 480000 samples of four bytes make 1920000.
        CheckStreams streams(plan.sampleRate, stimulus.size() * sizeof(float));
        // Goes to stderr so that redirected output holds the report alone.
        std::fprintf(stderr, "Playing %.1f s of tones and recording...\n", plan.LengthS());
        recording = streams.PlayAndRecord(stimulus, 0.5);
        // The closing comma belongs to the sentence Report prints: "recorded from the default
        // input, at 48000 Hz."
        source = "the default output, recorded from the default input,";
        // Saved before the analysis, so the recording is kept even if Analyse throws.
        if (options.saveRecording) WriteSound(*options.saveRecording, recording, plan.sampleRate);
    }
    const Response response = Analyse(plan, recording);
    Report(response, plan.sampleRate, source);
    // The report is already printed here, so a picture that cannot be written costs the exit
    // status but not the figures.
    if (options.plot &&
        !SaveResponsePlot(response, "Level recorded at each tone, relative to the 1 kHz reference",
                          *options.plot)) {
        std::fprintf(stderr, "ondrava-check: cannot write %s\n", options.plot->c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return ondrava::render::RunCommand("ondrava-check", [&] { return Run(argc, argv); });
}
