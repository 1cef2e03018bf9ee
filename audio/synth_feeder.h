// SPDX-License-Identifier: GPL-3.0-or-later
// Hands the audio callback fixed-size blocks from the synth while letting the
// synth run up to one block ahead. The synth stops at a tone's last sample
// whenever the samples already rendered cover the block being filled; the caller
// woken by that end then queues its next tone before the next callback, and the
// two tones join without a gap.
#pragma once

#include <cstddef>
#include <vector>

#include "audio/tone_synth.h"

namespace ondrava {

class SynthFeeder {
  public:
    // maxBlock: the largest block filled in one piece; lookahead: how far the synth
    // may run ahead of the output, at least one device block for gapless tones.
    SynthFeeder(ToneSynth& synth, size_t maxBlock, size_t lookahead);

    // Render thread; never allocates.
    void Fill(float* out, size_t frames);

  private:
    ToneSynth& synth_;
    size_t maxBlock_;
    size_t lookahead_;
    std::vector<float> buffer_;
    size_t count_ = 0; // rendered samples not handed out yet, at the buffer's front
};

} // namespace ondrava
