// Piping and knocks in continuous sound, some read back from WAV files the
// way the program reads them: bouts found and told apart, at the converter's
// rate, a recorder's and a sound card's, and nothing on ordinary sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "acquisition/signal_sources.h"
#include "events/stream_detector.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "synth/colony_synth.h"
#include "synth/scoring.h"

namespace {

using events::Kind;
constexpr int kSeeds = 10;

// The stream written as a 16-bit WAV file and read back by the program's reader.
synth::Stream ThroughWav(const synth::Stream& s, const std::string& path) {
    float peak = 0.0f;
    for (const float x : s.samples)
        peak = std::max(peak, std::fabs(x));
    std::vector<std::int16_t> pcm(s.samples.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(s.samples[i] / peak * 30000.0f));
    testing_support::WriteWav16(path, static_cast<std::uint32_t>(std::lround(s.sampleRate)), pcm);
    acquisition::WavSource wav(path);
    synth::Stream back = s;
    back.samples = wav.Samples();
    back.sampleRate = wav.SampleRate();
    return back;
}

TEST(Piping, BoutsAreFoundWithinTwoSecondsAndToldApart) {
    // Half of them imported from WAV files at a recorder's 8 kHz, half at the
    // converter's own rate as the monitor hears it.
    testing_support::TempDir dir("piping-test");
    int made = 0, found = 0, right = 0, stray = 0;
    for (int s = 0; s < kSeeds; ++s) {
        synth::StreamPlan plan;
        plan.seed = 500 + static_cast<std::uint64_t>(s);
        plan.seconds = 150.0;
        plan.toots = 2;
        plan.quacks = 2;
        const bool imported = s % 2 == 0;
        if (imported) plan.sampleRate = 8000.0;
        const auto generated = synth::GenerateStream(plan);
        const auto stream = imported ? ThroughWav(generated, dir.File("piping.wav")) : generated;
        // Blocks of an odd size, as a sound card delivers them.
        const auto score = synth::ScoreStream(stream, 1531);
        made += score.made;
        found += score.found;
        right += score.rightKind;
        stray += score.falseBouts;
    }
    EXPECT_EQ(made, 4 * kSeeds);
    EXPECT_GE(found, 0.9 * made);
    EXPECT_GE(right, 0.9 * found);
    EXPECT_EQ(stray, 0);
}

TEST(Piping, AtASoundCardsRateToo) {
    synth::StreamPlan plan;
    plan.seed = 77;
    plan.sampleRate = 48000.0;
    plan.seconds = 60.0;
    plan.toots = 2;
    plan.quacks = 2;
    const auto stream = synth::GenerateStream(plan);
    const auto score = synth::ScoreStream(stream, 4800);
    EXPECT_EQ(score.found, 4);
    EXPECT_EQ(score.rightKind, 4);
    EXPECT_EQ(score.falseBouts, 0);
    // The same sound in blocks of one sample gives the same bouts.
    const auto single = synth::ScoreStream(stream, 1);
    ASSERT_EQ(single.bouts.size(), score.bouts.size());
    for (std::size_t i = 0; i < single.bouts.size(); ++i)
        EXPECT_EQ(single.bouts[i].startMs, score.bouts[i].startMs);
}

TEST(Piping, NothingOnOrdinarySoundButTheKnocks) {
    // Rain, wind, knocks and a mains change: no piping at all.
    int knocks = 0, heard = 0;
    for (int s = 0; s < kSeeds; ++s) {
        synth::StreamPlan plan;
        plan.seed = 600 + static_cast<std::uint64_t>(s);
        plan.seconds = 360.0;
        const auto stream = synth::GenerateStream(plan);
        const auto score = synth::ScoreStream(stream);
        for (const auto& b : score.bouts)
            ADD_FAILURE() << "seed " << plan.seed << ": " << events::KindName(b.kind) << " at "
                          << b.startMs / 1000.0 << " s";
        for (const auto& e : score.events)
            EXPECT_EQ(e.kind, Kind::Disturbance);
        // Knocks are disturbances; those a minute or two apart are one event.
        for (const auto& l : stream.labels) {
            if (l.kind != Kind::Disturbance) continue;
            ++knocks;
            for (const auto& e : score.events)
                if (l.startS * 1000.0 >= static_cast<double>(e.startMs) - 1000.0 &&
                    l.startS * 1000.0 <= static_cast<double>(e.endMs) + 1000.0) {
                    ++heard;
                    break;
                }
        }
    }
    EXPECT_GT(knocks, 2 * kSeeds);
    EXPECT_GE(heard, 0.7 * knocks);
}

TEST(Piping, BoutsCloseTogetherAreOneEventExtended) {
    synth::StreamPlan plan;
    plan.seed = 91;
    plan.seconds = 180.0;
    plan.toots = 4;
    plan.ordinaryTroubles = false;
    const auto stream = synth::GenerateStream(plan);
    events::StreamDetector d(3, stream.sampleRate, 1'777'593'600'000);
    std::vector<events::Change> changes;
    const std::span<const float> all(stream.samples);
    for (std::size_t at = 0; at < all.size(); at += 2048)
        for (const auto& c : d.Push(all.subspan(at, std::min<std::size_t>(2048, all.size() - at))))
            changes.push_back(c);
    for (const auto& c : d.Finish())
        changes.push_back(c);
    ASSERT_EQ(d.Bouts().size(), 4u);
    ASSERT_EQ(d.Events().size(), 1u);
    const auto& e = d.Events()[0];
    EXPECT_EQ(e.kind, Kind::Toot);
    EXPECT_EQ(e.colony, 3);
    EXPECT_EQ(e.bouts, 4);
    EXPECT_FALSE(e.open);
    EXPECT_EQ(e.startMs, d.Bouts().front().startMs);
    EXPECT_EQ(e.endMs, d.Bouts().back().endMs);
    EXPECT_GE(e.longestPulseS, 0.6);
    EXPECT_GE(e.pulseHz, 380.0);
    EXPECT_LE(e.pulseHz, 600.0);
    EXPECT_EQ(changes.front().what, events::Change::What::Raised);
    EXPECT_EQ(changes.back().what, events::Change::What::Ended);
    EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                            [](const auto& c) { return c.what == events::Change::What::Raised; }),
              1);
    EXPECT_EQ(e.explanation.substr(0, 6), "toot: ");
}

} // namespace
