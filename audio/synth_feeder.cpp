// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/synth_feeder.h"

#include <algorithm>

namespace ondrava {

// A maxBlock of 0 becomes 1, or Fill would never advance; the buffer holds the largest target Fill
// can ask for.
SynthFeeder::SynthFeeder(ToneSynth& synth, size_t maxBlock, size_t lookahead)
    : synth_(synth), maxBlock_(std::max<size_t>(1, maxBlock)), lookahead_(lookahead),
      buffer_(maxBlock_ + lookahead_) {}

void SynthFeeder::Fill(float* out, size_t frames) {
    while (frames > 0) {
        const size_t piece = std::min(frames, maxBlock_);
        const size_t target = piece + lookahead_;
        while (count_ < target) {
            const auto chunk = synth_.RenderUntilToneEnd(buffer_.data() + count_, target - count_);
            count_ += chunk.frames;
            // With piece 512 and lookahead 256, a tone end at sample 600 stops here and carries 88
            // over; one at 300 renders on.
            if (chunk.endedTone && count_ >= piece) break; // leave room for a follower
        }
        std::copy_n(buffer_.begin(), piece, out);
        // At most lookahead_ samples remain; the ranges may overlap, which a front-to-back copy
        // towards the start allows.
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(piece),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(count_), buffer_.begin());
        count_ -= piece;
        out += piece;
        frames -= piece;
    }
}

} // namespace ondrava
