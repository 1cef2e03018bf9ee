// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

#include "wavscan/wav_file.h"

namespace ondrava::wavscan {

struct ScanOptions {
    double window_ms = 1.0;      // length of the RMS window of the envelope
    double threshold_db = -20.0; // a tone starts above this, relative to the loudest window
    double hysteresis_db = 6.0;  // ...and ends only this far below the start threshold
    double floor_dbfs = -60.0;   // nothing quieter than this counts, however quiet the file
    double min_ms = 0.0;         // shorter segments are dropped
};

struct Tone {
    double start_ms = 0.0;
    double end_ms = 0.0;
    double frequency_hz = 0.0;
    double level_dbfs = 0.0; // RMS of the steady part; a full-scale sine reads 0 dBFS
};

// Splits the audio into tones separated by silence.
//
// Tones are found where the envelope crosses the thresholds; each edge is then
// placed where the envelope passes half the tone's own steady power, which is
// where the sound really starts or stops, independent of the window length
// (see centred_mean_square). Gaps shorter than the window are not resolved.
std::vector<Tone> scan_tones(const MonoAudio& audio, const ScanOptions& options);

// Time in ms of the first sample whose magnitude reaches the start threshold
// (relative to the loudest sample, but not below the floor); none if silent.
std::optional<double> first_onset_ms(const MonoAudio& audio, const ScanOptions& options);

} // namespace ondrava::wavscan
