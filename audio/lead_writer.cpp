#include "audio/lead_writer.h"

#include <algorithm>

namespace ondrava {

LeadWriter::LeadWriter(ToneSynth& synth, size_t largestWrite)
    : synth_(synth), buffer_(std::max<size_t>(largestWrite, 1)) {}

void LeadWriter::StartClockTimed(size_t frames, Target& target) {
    clockTimed_ = true;
    if (dry_ && frames > 0) RestartWithSilence(frames, target);
}

// A burst of the tone itself would run ahead of the caller's clock.
void LeadWriter::RestartWithSilence(size_t frames, Target& target) {
    dry_ = false;
    const size_t piece = std::min(frames, buffer_.size());
    std::fill_n(buffer_.begin(), piece, 0.0f);
    target.Write(buffer_.data(), piece);
}

std::optional<LeadWriter::Clock::time_point> LeadWriter::Fill(size_t frames, Clock::time_point now,
                                                              Target& target) {
    while (frames > 0) {
        if (waitingAtEnd_) {
            if (!synth_.HasQueuedCommand() && now < writeBy_) return writeBy_;
            waitingAtEnd_ = false;
        }
        if (synth_.IsIdle()) {
            dry_ = true; // silence written now would only delay the next tone
            return std::nullopt;
        }
        if (dry_ && clockTimed_) {
            RestartWithSilence(frames, target);
            return std::nullopt;
        }
        dry_ = false;
        const auto chunk =
            synth_.RenderUntilToneEnd(buffer_.data(), std::min(frames, buffer_.size()));
        if (!target.Write(buffer_.data(), chunk.frames)) return std::nullopt;
        frames -= chunk.frames;
        // Not for a tone whose end the caller's clock decided: its follower
        // is timed by that clock too.
        if (chunk.endedTone && !clockTimed_) {
            waitingAtEnd_ = true;
            writeBy_ = target.LastMomentToWrite();
        }
    }
    return std::nullopt;
}

} // namespace ondrava
