// Power follower: coefficients, attack/release choice and the reported level.
#include "dsp/EnvelopeFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// The rate is set first so both setters compute their coefficients at it rather than at the
// default.
EnvelopeFollower makeFollower (double rate, float attackMs, float releaseMs)
{
    EnvelopeFollower follower;
    follower.setSampleRate (rate);
    follower.setAttackMs (attackMs);
    follower.setReleaseMs (releaseMs);
    return follower;
}
} // namespace

TEST (EnvelopeFollower, CoefficientsAt48kHz)
{
    struct Case
    {
        float ms;
        float expected;
        float tolerance; // half a unit of the last digit given, plus single-precision rounding of 1 - exp
    };

    // 1 - exp (-1 / (ms x 48)), worked out separately.
    const Case cases[] = { { 1.0f, 0.020618f, 5.6e-7f }, { 10.0f, 0.0020812f, 1.1e-7f }, { 30.0f, 0.00069420f, 6.5e-8f } };

    // Attack and release get the same time, so one expected value checks both setters.
    for (const auto& c : cases)
    {
        const auto follower = makeFollower (48000.0, c.ms, c.ms);
        EXPECT_NEAR (follower.attackCoef, c.expected, c.tolerance) << c.ms << " ms";
        EXPECT_NEAR (follower.releaseCoef, c.expected, c.tolerance) << c.ms << " ms";
    }
}

TEST (EnvelopeFollower, TimesHaveFloorsAndLastSetterLeavesCoefficientsConsistent)
{
    EnvelopeFollower follower;
    // These inputs show the floors: 0.01 ms is raised to 0.1 ms and 0.5 ms to 1 ms.
    follower.setAttackMs (0.01f);
    follower.setReleaseMs (0.5f);
    EXPECT_FLOAT_EQ (follower.attackMs, 0.1f);
    EXPECT_FLOAT_EQ (follower.releaseMs, 1.0f);
    // The default rate is 44100 Hz.
    EXPECT_NEAR (follower.attackCoef, 1.0 - std::exp (-1.0 / (0.1e-3 * 44100.0)), 1.0e-6);
    EXPECT_NEAR (follower.releaseCoef, 1.0 - std::exp (-1.0 / (1.0e-3 * 44100.0)), 1.0e-6);

    // A rate change recomputes both coefficients from the stored times.
    follower.setSampleRate (96000.0);
    EXPECT_NEAR (follower.attackCoef, 1.0 - std::exp (-1.0 / (0.1e-3 * 96000.0)), 1.0e-6);
    EXPECT_NEAR (follower.releaseCoef, 1.0 - std::exp (-1.0 / (1.0e-3 * 96000.0)), 1.0e-6);
}

TEST (EnvelopeFollower, UnusableRatesLeaveCoefficientsAsTheyWere)
{
    for (const auto rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        auto follower = makeFollower (48000.0, 1.0f, 30.0f);
        const auto attack = follower.attackCoef;
        const auto release = follower.releaseCoef;
        follower.setSampleRate (rate);
        EXPECT_EQ (follower.attackCoef, attack) << rate;
        EXPECT_EQ (follower.releaseCoef, release) << rate;
    }

    // A fresh follower keeps zero coefficients when given an unusable rate, so its envelope cannot
    // move.
    EnvelopeFollower fresh;
    fresh.setSampleRate (0.0);
    EXPECT_EQ (fresh.attackCoef, 0.0f);
    EXPECT_EQ (fresh.releaseCoef, 0.0f);
}

TEST (EnvelopeFollower, AttackOnlyWhilePowerIsStrictlyAboveTheEnvelope)
{
    // The attack coefficient is about 0.0206, and the release coefficient about 0.000694.
    const double attack = 1.0 - std::exp (-1.0 / 48.0);    // 1 ms at 48 kHz
    const double release = 1.0 - std::exp (-1.0 / 1440.0); // 30 ms at 48 kHz

    auto follower = makeFollower (48000.0, 1.0f, 30.0f);
    follower.envelope = 0.25f;

    // The follower squares each sample: 1.0 gives power 1, above 0.25, so attack applies and the
    // envelope reaches about 0.2655.
    const float up = 1.0f; // power 1 > 0.25
    follower.process (&up, 1);
    const double afterUp = 0.25 + (1.0 - 0.25) * attack;
    EXPECT_NEAR (follower.envelope, afterUp, 1.0e-6);

    // The power 0.5 x 0.5 = 0.25 is now below about 0.2655, so release applies.
    const float down = 0.5f; // power 0.25 < envelope
    follower.process (&down, 1);
    const double afterDown = afterUp + (0.25 - afterUp) * release;
    EXPECT_NEAR (follower.envelope, afterDown, 1.0e-6);

    // Equal power leaves the envelope where it is whichever coefficient applies.
    follower.envelope = 0.25f;
    // With a difference of zero, either coefficient leaves 0.25 exactly.
    follower.process (&down, 1);
    EXPECT_EQ (follower.envelope, 0.25f);
}

TEST (EnvelopeFollower, ReportsPowerInDecibelsWithSilenceBelowMinus50)
{
    struct Case
    {
        float envelope;
        float expectedDb;
    };

    // The level is 10 log10 (envelope): 0.01 gives -20 dB, and 1e-5 sits exactly at the -50 dB
    // floor. Anything below that reads -100 dB.
    const Case cases[] = { { 1.0f, 0.0f }, { 0.01f, -20.0f }, { 1.0e-5f, -50.0f }, { 0.99e-5f, -100.0f }, { 0.0f, -100.0f } };

    for (const auto& c : cases)
    {
        auto follower = makeFollower (48000.0, 1.0f, 30.0f);
        follower.envelope = c.envelope;
        // No samples: the envelope stays and its level is reported.
        EXPECT_NEAR (follower.process (nullptr, 0), c.expectedDb, 1.0e-4f) << c.envelope;
        EXPECT_EQ (follower.envelope, c.envelope);
    }
}

TEST (EnvelopeFollower, SilenceReadsMinus100AndFullScaleApproachesZeroDb)
{
    auto follower = makeFollower (48000.0, 1.0f, 30.0f);
    const std::vector<float> silence (4800, 0.0f);
    // 4800 zeros keep an envelope of zero at the -100 dB reading.
    EXPECT_EQ (follower.process (silence.data(), (int) silence.size()), -100.0f);

    const std::vector<float> fullScale (4800, -1.0f);
    // The sign drops out in the square. 4800 samples are 100 attack time constants, so the
    // envelope ends at essentially 1, which is 0 dB.
    EXPECT_NEAR (follower.process (fullScale.data(), (int) fullScale.size()), 0.0f, 1.0e-3f);

    follower.reset();
    EXPECT_EQ (follower.envelope, 0.0f);
    EXPECT_EQ (follower.process (silence.data(), 10), -100.0f);
}

// Group sizes 1 to 9 are each checked. Every follower has its own times, starting envelope and
// signal scale, so any mixed-up lane would show.
TEST (EnvelopeFollower, GroupGivesBitIdenticalResultsToSeparateCalls)
{
    std::mt19937 random (8);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);

    for (int count = 1; count <= 9; ++count)
    {
        std::vector<std::vector<float>> signals (static_cast<size_t> (count), std::vector<float> (300));
        std::vector<EnvelopeFollower> grouped, separate;

        for (int k = 0; k < count; ++k)
        {
            for (auto& sample : signals[static_cast<size_t> (k)])
                sample = uniform (random) * static_cast<float> (k + 1) * 0.2f;

            auto follower = makeFollower (48000.0, 0.5f + static_cast<float> (k), 10.0f + 7.0f * static_cast<float> (k));
            follower.envelope = 0.01f * static_cast<float> (k);
            grouped.push_back (follower);
            // Both vectors receive copies of the same follower, so the grouped and separate runs
            // start from identical state.
            separate.push_back (follower);
        }

        std::vector<EnvelopeFollower*> pointers;
        std::vector<const float*> inputs;

        for (int k = 0; k < count; ++k)
        {
            pointers.push_back (&grouped[static_cast<size_t> (k)]);
            inputs.push_back (signals[static_cast<size_t> (k)].data());
        }

        std::vector<float> levels (static_cast<size_t> (count));
        EnvelopeFollower::processGroup (pointers.data(), inputs.data(), levels.data(), count, 300);

        for (size_t k = 0; k < static_cast<size_t> (count); ++k)
        {
            const auto level = separate[k].process (signals[k].data(), 300);
            EXPECT_EQ (grouped[k].envelope, separate[k].envelope) << count << ", " << k;
            EXPECT_EQ (levels[k], level) << count << ", " << k;
        }
    }
}
