// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/sound_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "render/float_wav.h"
#include "render/render_error.h"

namespace ondrava::render {

namespace {

// The hidden file's name for the signal handler, which may only unlink it.
char g_pendingPath[4096];
// Writes the samples to a hidden file beside the target and renames it to the target's name only
// in Commit. The constructor picks either FloatWavFile or a libsndfile handle, and Write and
// Commit follow that choice. This flag and the path above are shared by the whole process and hold
// one name for the signal handler, so only one writer may be active at a time.
std::atomic<bool> g_pending{false};

// Restoring the default action and raising the signal again makes the process die of the signal
// itself, so its parent sees the true cause.
extern "C" void RemovePendingAndDie(int signal) {
    if (g_pending.load()) ::unlink(g_pendingPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void CatchSignals() {
    // The initialiser of a static local runs once, however many writers are created.
    static const bool installed = [] {
        for (const int s : kFatalSignals)
            std::signal(s, RemovePendingAndDie);
        return true;
    }();
    (void)installed;
}

// Holds the fatal signals back while alive: a Ctrl+C between creating the
// hidden file and naming it to the handler would otherwise leave it behind.
class FatalSignalsHeld {
  public:
    FatalSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : kFatalSignals)
            sigaddset(&held, s);
        ::sigprocmask(SIG_BLOCK, &held, &before_);
    }
    // Puts the earlier mask back instead of unblocking, so a signal that was already blocked stays
    // so. One that arrived meanwhile is delivered now, when the handler knows the file's name.
    ~FatalSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    FatalSignalsHeld(const FatalSignalsHeld&) = delete;
    FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

  private:
    sigset_t before_{};
};

// Room for the header and a tone's tail beyond the expected length.
constexpr uint64_t kPlainWavBytes = 0xF0000000ULL;

std::string Lower(std::string text) {
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// umask tells the mask only by replacing it, so zero is set and the old value put back at once.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

SoundFormat SoundFormatOf(const std::filesystem::path& path) {
    const std::string extension = Lower(path.extension().string());
    if (extension == ".wav") return SoundFormat::kWav;
    if (extension == ".flac") return SoundFormat::kFlac;
    throw RenderError("the output file's name must end in .wav or .flac: " + path.string());
}

SoundFileWriter::SoundFileWriter(const std::filesystem::path& target, unsigned sampleRate,
                                 uint64_t expectedFrames)
    : target_(target) {
    const SoundFormat format = SoundFormatOf(target);
    if (std::filesystem::is_directory(target)) throw RenderError(target.string() + " is a folder");
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // Kept in the target's folder because a rename cannot cross file systems. For out.wav the name
    // is .out.wav.XXXXXX, and mkstemp replaces the six X in place.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    if (pattern.size() >= sizeof g_pendingPath) throw RenderError("the output path is too long");

    CatchSignals();
    int fd = -1;
    int createError = 0;
    {
        const FatalSignalsHeld held;
        fd = ::mkstemp(pattern.data());
        // Saved before the signal mask is restored, since that call may change errno.
        createError = errno;
        if (fd >= 0) {
            std::strcpy(g_pendingPath, pattern.c_str());
            g_pending = true;
        }
    }
    if (fd < 0)
        throw RenderError("cannot write in " + folder.string() + ": " + std::strerror(createError));
    temporary_ = pattern;
    ::fchmod(fd, 0666 & ~CurrentUmask()); // as an ordinary new file, not mkstemp's 0600

    // WAV where it fits, with the header every reader takes silently; RF64
    // beyond.
    const bool large = expectedFrames * sizeof(float) > kPlainWavBytes;
    // The limit of 4026531840 bytes is 1006632960 frames, about 5.8 hours at 48000 Hz.
    if (format == SoundFormat::kWav && !large) {
        wav_ = std::make_unique<FloatWavFile>(fd, sampleRate);
        if (!wav_->Ok()) {
            // Saved before Discard, whose calls may change it. Discard is called by hand because a
            // constructor that throws does not run its own class's destructor.
            const int error = errno;
            Discard();
            throw RenderError("cannot write " + target.string() + ": " + std::strerror(error));
        }
        return;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 1;
    info.format = format == SoundFormat::kFlac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
                                               : (SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        const std::string reason = sf_strerror(nullptr);
        ::close(fd);
        Discard();
        throw RenderError("cannot write " + target.string() + ": " + reason);
    }
}

SoundFileWriter::~SoundFileWriter() {
    if (!committed_) Discard();
}

void SoundFileWriter::Write(std::span<const float> samples) {
    if (wav_) {
        if (!wav_->Write(samples))
            throw RenderError("cannot write " + target_.string() + ": " + std::strerror(errno));
        return;
    }
    const auto count = static_cast<sf_count_t>(samples.size());
    if (sf_write_float(file_, samples.data(), count) != count)
        throw RenderError("cannot write " + target_.string() + ": " + sf_strerror(file_));
}

void SoundFileWriter::Commit() {
    if (wav_) {
        const bool finished = wav_->Finish();
        const int error = errno;
        wav_.reset();
        if (!finished)
            throw RenderError("cannot finish " + target_.string() + ": " + std::strerror(error));
    } else {
        // The handle is gone after sf_close even when it reports an error, so file_ is cleared at
        // once to keep Discard from closing it again, and the message is looked up by number.
        const int closed = sf_close(file_);
        file_ = nullptr;
        if (closed != 0)
            throw RenderError("cannot finish " + target_.string() + ": " + sf_error_number(closed));
    }
    std::error_code error;
    // Replaces an existing target in one step. The pending flag is cleared only afterwards, so a
    // signal before the rename still removes the hidden file.
    std::filesystem::rename(temporary_, target_, error);
    if (error)
        throw RenderError("cannot name the file " + target_.string() + ": " + error.message());
    g_pending = false;
    committed_ = true;
}

// Also serves after a failed Commit, when the writers are already closed. The flag is cleared
// last, so a signal midway still finds the name.
void SoundFileWriter::Discard() {
    wav_.reset();
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    g_pending = false;
}

} // namespace ondrava::render
