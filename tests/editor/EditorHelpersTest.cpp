// The editor's small helpers: the driver block list, the meter's peak hold, the frame
// smoother and the RMS level, each against numbers worked out by hand.
#include "editor/LevelBallistics.h"
#include "editor/RendererCheck.h"
#include "editor/RmsDecibels.h"
#include "editor/ValueSmoother.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

TEST (RendererCheck, BlocksKnownSoftwareAndVirtualDriversAnywhereInTheStrings)
{
    struct Case
    {
        const char* vendor;
        const char* renderer;
        const char* version;
        bool blocked;
    };

    const Case cases[] {
        { "Microsoft Corporation", "GDI Generic", "1.1.0", true },
        { "NVIDIA Corporation", "gDi GeNeRiC", "", true },
        { "Google Inc.", "ANGLE (Chromium)", "OpenGL ES 2.0", true },
        { "Oracle Corporation", "SVGA3D", "2.1", true },
        { "VMware", "VirtualBox Graphics Adapter", "", true },
        { "Humper", "", "", true },
        { "Microsoft", "Microsoft Basic Render Driver", "", true },
        { "Intel", "HD 620", "4.6 Software Rasterizer", true },
        { "Acme Oracle", "Corporation GPU", "", true }, // joined with a space before the search
        { "Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", true },
        { "Mesa/X.org", "softpipe", "3.3 (Compatibility Profile) Mesa 22.3.6", true },
        { "Mesa", "LLVMPIPE (LLVM 17.0.6, 128 bits)", "", true },
        { "AMD", "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", "4.6 (Core Profile) Mesa 22.3.6", false },
        { "Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Core Profile) Mesa 22.3.6", false },
        { "NVIDIA Corporation", "GeForce RTX 3060/PCIe/SSE2", "4.6.0 NVIDIA 535.54", false },
        { "Microsoft", "GDIGeneric", "", false },
        { "Oracle", "", "Corporation", false }, // the version sits two joins away
        { "", "", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isBlockedRenderer (c.vendor, c.renderer, c.version), c.blocked) << c.vendor << " | " << c.renderer << " | " << c.version;
}

TEST (LevelBallistics, HoldsAPeakForTwoSecondsThenFallsAtFifteenDbPerSecond)
{
    // The fall follows the time between frames, not their count: 30, 60 and 144 Hz, and
    // an uneven run whose mean rate (about 50 Hz) is none of them.
    struct Case
    {
        const char* name;
        std::vector<double> intervals; // repeated in turn
    };

    const Case cases[] {
        { "30 Hz", { 1.0 / 30.0 } },
        { "60 Hz", { 1.0 / 60.0 } },
        { "144 Hz", { 1.0 / 144.0 } },
        { "uneven", { 0.007, 0.031, 0.012, 0.045, 0.004 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LevelBallistics ballistics;
        const auto start = 100.0;
        ballistics.update (-10.0f, start);
        auto now = start;
        size_t frame = 0;

        for (; now - start < 2.0 - 1.0e-9; ++frame)
        {
            ASSERT_EQ (ballistics.peakHoldDb, -10.0f) << "held at " << now - start << " s";
            now += c.intervals[frame % c.intervals.size()];
            ballistics.update (-100.0f, now);
        }

        while (now < start + 3.0)
        {
            now += c.intervals[frame++ % c.intervals.size()];
            ballistics.update (-100.0f, now);
        }

        // 15 dB per second past the hold; the first falling frame counts whole, so the peak
        // may lie up to one frame's fall lower.
        const auto longestFrame = *std::max_element (c.intervals.begin(), c.intervals.end());
        const auto expected = -10.0 - 15.0 * (now - start - 2.0);
        EXPECT_LE (ballistics.peakHoldDb, expected + 1.0e-3);
        EXPECT_GE (ballistics.peakHoldDb, expected - 15.0 * longestFrame - 1.0e-3);
    }

    // It never falls below the present level: without the floor it would reach -40 dB.
    LevelBallistics ballistics;
    const auto frame = 1.0 / 60.0;
    auto now = 100.0;
    ballistics.update (-10.0f, now);

    while (now < 104.0)
    {
        now += frame;
        ballistics.update (-20.0f, now);
    }
    EXPECT_EQ (ballistics.peakHoldDb, -20.0f);

    // A louder level is taken at once, and a reset forgets it but not the play state.
    ballistics.wasPlaying = true;
    ballistics.update (-3.0f, now + frame);
    EXPECT_EQ (ballistics.peakHoldDb, -3.0f);
    ballistics.reset();
    EXPECT_EQ (ballistics.peakHoldDb, -100.0f);
    EXPECT_EQ (ballistics.peakTime, 0.0);
    EXPECT_EQ (ballistics.lastTime, 0.0);
    EXPECT_TRUE (ballistics.wasPlaying);
}

TEST (ValueSmoother, MovesByTheOnePoleFractionOfItsRiseOrFallTime)
{
    struct Case
    {
        float start, target, dt, expected;
    };

    // attack 30 ms, release 200 ms: value + (target - value) * (1 - exp (-dt / tau))
    const Case cases[] {
        { 0.0f, 1.0f, 0.01f, 1.0f - std::exp (-0.01f / 0.03f) },
        { 1.0f, 0.0f, 0.01f, 1.0f - (1.0f - std::exp (-0.01f / 0.2f)) },
        { -100.0f, -40.0f, 0.5f, -100.0f + 60.0f * (1.0f - std::exp (-0.5f / 0.03f)) },
        { 5.0f, 9.0f, 0.0f, 5.0f },
        { 5.0f, 9.0f, -0.1f, 5.0f },
    };

    for (const auto& c : cases)
    {
        ValueSmoother smoother { c.start, 30.0f, 200.0f };
        smoother.step (c.target, c.dt);
        EXPECT_NEAR (smoother.value, c.expected, 1.0e-5f) << c.start << " -> " << c.target << " in " << c.dt;
    }

    ValueSmoother instant { 0.0f, 0.0f, 0.0f };
    instant.step (3.0f, 0.016f);
    EXPECT_EQ (instant.value, 3.0f);

    // A published NaN or infinity is passed over instead of poisoning every later frame.
    ValueSmoother guarded { 2.0f, 30.0f, 200.0f };
    guarded.step (std::numeric_limits<float>::quiet_NaN(), 0.016f);
    guarded.step (std::numeric_limits<float>::infinity(), 0.016f);
    EXPECT_EQ (guarded.value, 2.0f);
    guarded.value = std::numeric_limits<float>::quiet_NaN();
    guarded.step (5.0f, 0.016f);
    EXPECT_EQ (guarded.value, 5.0f);
}

TEST (RmsDecibels, MeasuresKnownSignalsAndFloorsAtMinus100)
{
    std::vector<float> sine (4800);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f);

    const std::vector<float> ones (4096, 1.0f);
    const std::vector<float> half (4096, 0.5f);
    const std::vector<float> zeros (4096, 0.0f);
    const std::vector<float> tiny (4096, 1.0e-6f);

    EXPECT_NEAR (rmsDecibels (sine.data(), (int) sine.size()), -3.0103f, 0.001f);
    EXPECT_FLOAT_EQ (rmsDecibels (ones.data(), (int) ones.size()), 0.0f);
    EXPECT_NEAR (rmsDecibels (half.data(), (int) half.size()), -6.0206f, 0.0001f);
    EXPECT_EQ (rmsDecibels (zeros.data(), (int) zeros.size()), -100.0f);
    EXPECT_EQ (rmsDecibels (tiny.data(), (int) tiny.size()), -100.0f); // -120 dB, floored
    EXPECT_EQ (rmsDecibels (nullptr, 10), -100.0f);
    EXPECT_EQ (rmsDecibels (ones.data(), 0), -100.0f);
    EXPECT_EQ (rmsDecibels (ones.data(), -5), -100.0f);

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto spoiled = ones;
        spoiled[100] = bad;
        EXPECT_EQ (rmsDecibels (spoiled.data(), (int) spoiled.size()), -100.0f);
    }
}
