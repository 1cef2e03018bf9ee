// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/synth_feeder.h"

#include <gtest/gtest.h>

#include <vector>

#include "signal_analysis.h"

namespace ondrava::testing {
namespace {

using testing::Samples;

constexpr double kRate = 48000;
constexpr size_t kBlock = 240;

// A device pulling fixed blocks, and a caller that queues the next tone as soon as
// it learns that the current one ended, as a woken Beep does before the next block.
TEST(SynthFeeder, TonesQueuedAtEachEndJoinWithoutGap) {
    const std::vector<double> sweep = {15000, 15010, 15020, 15030, 15040};
    constexpr uint64_t kLength = 1009; // ends fall at a different place in each block
    ToneSynth synth(kRate);
    SynthFeeder feeder(synth, kBlock, kBlock);

    size_t next = 0;
    uint64_t ticket = synth.PlaySine(sweep[next++], kLength);
    Samples out;
    float block[kBlock];
    while (out.size() < sweep.size() * kLength + 1000) {
        feeder.Fill(block, kBlock);
        out.insert(out.end(), block, block + kBlock);
        if (next < sweep.size() && synth.HasEnded(ticket))
            ticket = synth.PlaySine(sweep[next++], kLength);
    }

    // Tone k fills [k * kLength, (k + 1) * kLength) at full level after the first fade-in.
    const size_t ramp = 145;
    for (size_t k = 0; k < sweep.size(); ++k) {
        const size_t begin = k == 0 ? ramp : k * kLength + 1;
        for (size_t n = begin; n < (k + 1) * kLength - 1; ++n)
            ASSERT_NEAR(testing::EnvelopeAt(out, n, kRate, sweep[k]), 0.5, 2e-3)
                << "tone " << k << " at " << n;
    }
    const size_t silentFrom = sweep.size() * kLength + ramp;
    for (size_t n = silentFrom; n < out.size(); ++n)
        ASSERT_EQ(out[n], 0.0f) << n;
}

class FeederBlocks : public ::testing::TestWithParam<size_t> {};

TEST_P(FeederBlocks, HandsOutTheSynthSamplesUnchanged) {
    ToneSynth fed(kRate), direct(kRate);
    for (ToneSynth* synth : {&fed, &direct})
        synth->PlaySquare(1903, 30000);
    SynthFeeder feeder(fed, kBlock, kBlock);
    Samples viaFeeder(36000), reference(36000);
    for (size_t done = 0; done < viaFeeder.size(); done += GetParam())
        feeder.Fill(viaFeeder.data() + done, std::min(GetParam(), viaFeeder.size() - done));
    direct.Render(reference.data(), reference.size());
    EXPECT_EQ(viaFeeder, reference);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FeederBlocks, ::testing::Values(1, 100, 240, 1000));

} // namespace
} // namespace ondrava::testing
