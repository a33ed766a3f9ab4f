// Low cut: measured magnitudes, slope to section count, the frequency clamp, pass-through.
#include "dsp/LowCutFilter.h"

#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dsp_test;

namespace
{
// Magnitude in dB of a steady sine through the filter, measured over one second after
// half a second of settling (a whole number of periods for whole-hertz frequencies).
double measureDb (LowCutFilter& filter, double rate, double frequency)
{
    const auto settle = static_cast<int> (rate / 2);
    const auto measure = static_cast<int> (rate);
    juce::AudioBuffer<float> buffer (2, settle + measure);
    fillSine (buffer, frequency, rate, 0.5);
    filter.process (buffer);

    const auto left = toneAmplitude (buffer.getReadPointer (0), settle, measure, frequency, rate);
    const auto right = toneAmplitude (buffer.getReadPointer (1), settle, measure, frequency, rate);
    EXPECT_NEAR (left, right, 1.0e-9);
    return gainToDb (left / 0.5);
}

LowCutFilter makeLowCut (double rate, int slope)
{
    LowCutFilter filter;
    filter.frequency = 60.0f;
    filter.slopeDbPerOctave = slope;
    filter.prepare (makeSpec (rate, 512, 2));
    return filter;
}
} // namespace

TEST (LowCutFilter, SixtyHertzAt24DbPerOctaveMatchesFourFirstOrderSections)
{
    struct Point
    {
        double frequency, expectedDb;
    };

    // 4 x 20 log10 |H| of one bilinear first-order high-pass at 60 Hz, worked out separately.
    const Point points[] = { { 10, -62.73 }, { 20, -40.00 }, { 30, -27.96 }, { 40, -20.48 }, { 60, -12.04 }, { 100, -5.34 }, { 200, -1.50 }, { 1000, -0.06 } };

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& point : points)
        {
            auto filter = makeLowCut (rate, 24);
            EXPECT_NEAR (measureDb (filter, rate, point.frequency), point.expectedDb, 0.05)
                << point.frequency << " Hz at " << rate << " Hz";
        }
    }
}

TEST (LowCutFilter, SlopeSetsTheNumberOfSections)
{
    struct Case
    {
        int slope, sections;
    };

    const Case cases[] = { { -12, 1 }, { 0, 1 }, { 6, 1 }, { 11, 1 }, { 12, 2 }, { 24, 4 }, { 29, 4 }, { 30, 5 }, { 40, 5 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (LowCutFilter::getNumSections (c.slope), c.sections) << c.slope;

        // One section takes 10.00 dB off 20 Hz.
        auto filter = makeLowCut (48000.0, c.slope);
        EXPECT_NEAR (measureDb (filter, 48000.0, 20.0), -10.0 * c.sections, 0.02 * c.sections) << c.slope;
    }
}

TEST (LowCutFilter, FrequencyClamp)
{
    struct Case
    {
        float frequency;
        double rate;
        float expected;
    };

    const Case cases[] = {
        { 5.0f, 48000.0, 20.0f },
        { std::numeric_limits<float>::quiet_NaN(), 48000.0, 20.0f },
        { 20.0f, 48000.0, 20.0f },
        { 1000.0f, 48000.0, 1000.0f },
        { 30000.0f, 48000.0, 21600.0f },
        { 30000.0f, 44100.0, 19845.0f },
        { 25.0f, 40.0, 18.0f }, // 0.45 x rate below 20 Hz: the upper bound wins for 20 Hz and more
        { 10.0f, 40.0, 20.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (FilterStages::clampFrequency (c.frequency, c.rate), c.expected) << c.frequency << " at " << c.rate;
}

TEST (LowCutFilter, CornerBelow20HzIsRaisedTo20Hz)
{
    LowCutFilter filter;
    filter.frequency = 5.0f;
    filter.slopeDbPerOctave = 6;
    filter.prepare (makeSpec (48000.0, 512, 2));
    // A single section at its own corner: -3.01 dB.
    EXPECT_NEAR (measureDb (filter, 48000.0, 20.0), -3.01, 0.02);
}

TEST (LowCutFilter, DisabledOrUnpreparedPassesAudioBitIdentical)
{
    juce::Random random (7);
    juce::AudioBuffer<float> input (2, 512);
    fillNoise (input, random, 0.5f);

    LowCutFilter unprepared;
    juce::AudioBuffer<float> buffer (input);
    unprepared.process (buffer);
    EXPECT_TRUE (bitIdentical (buffer, input));

    auto disabled = makeLowCut (48000.0, 24);
    disabled.enabled = false;
    disabled.process (buffer);
    EXPECT_TRUE (bitIdentical (buffer, input));

    disabled.enabled = true;
    disabled.process (buffer);
    EXPECT_FALSE (bitIdentical (buffer, input));
}

TEST (LowCutFilter, SectionsLeftOutKeepTheirState)
{
    // The slope changes every block, so sections are switched out after running and back in
    // later (24 -> 12 -> 24 among them). The reference is five one-section filters in series,
    // each fed only in the blocks whose slope includes it: a section switched back in must
    // resume exactly from the state it was left in, sample for sample.
    const int slopes[] = { 12, 24, 12, 24, 30, 6, 18, 30 };

    auto switched = makeLowCut (48000.0, slopes[0]);
    std::vector<LowCutFilter> sections;

    for (int i = 0; i < LowCutFilter::maxSections; ++i)
        sections.push_back (makeLowCut (48000.0, 6));

    juce::Random random (3);

    for (const auto slope : slopes)
    {
        juce::AudioBuffer<float> block (2, 256);
        fillNoise (block, random, 0.5f);
        juce::AudioBuffer<float> expected (block);

        switched.slopeDbPerOctave = slope;
        switched.process (block);

        for (int i = 0; i < slope / 6; ++i)
            sections[static_cast<size_t> (i)].process (expected);

        ASSERT_TRUE (bitIdentical (block, expected)) << "slope " << slope;
    }
}
