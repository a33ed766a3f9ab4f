// Loudness compensation: the peaking section, and the make-up gain for known cuts
// (expectations worked out separately from the same weighted-power equation).
#include "dsp/LoudnessCompensation.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace LoudnessCompensation;

namespace
{
constexpr double rate = 48000.0;

struct Modules
{
    HarmonicEq harmonicEq;
    ResonanceSuppressor suppressor;

    // f0 at 150 Hz: bands on 150, 300, 450 and 600 Hz (Q 2, 3, 3, 3), the shelf at
    // 1500 Hz (Q 0.45), the suppressor's six bands from 3 kHz (Q 10); nothing cutting.
    Modules()
    {
        harmonicEq.fundamentalFrequency = 150.0f;

        for (size_t i = 0; i < 4; ++i)
            harmonicEq.bands[i].frequency = 150.0f * static_cast<float> (i + 1);

        suppressor.prepare ({ rate, 512, 2 });
    }

    void setBandGains (float g0, float g1, float g2, float g3)
    {
        harmonicEq.bands[0].gainDb = g0;
        harmonicEq.bands[1].gainDb = g1;
        harmonicEq.bands[2].gainDb = g2;
        harmonicEq.bands[3].gainDb = g3;
    }

    float compute (float mix) const { return computeGainDb (harmonicEq, suppressor, rate, mix); }
};
} // namespace

TEST (LoudnessCompensation, PeakSectionHasItsGainAtTheCentreAndIsFlatAtTheEnds)
{
    struct Case
    {
        double frequency, q;
        float gainDb;
    };

    const Case cases[] = { { 150.0, 2.0, -4.0f }, { 1000.0, 0.7, 6.0f }, { 6892.2, 10.0, -6.0f }, { 12000.0, 10.0, -0.5f } };

    for (const auto& c : cases)
    {
        const auto section = makePeakCoefficients (rate, c.frequency, c.q, c.gainDb);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (responseAt (section, rate, c.frequency))), c.gainDb, 1.0e-6) << c.frequency;
        EXPECT_NEAR (std::abs (responseAt (section, rate, 0.0)), 1.0, 1.0e-9) << c.frequency;
        EXPECT_NEAR (std::abs (responseAt (section, rate, rate / 2)), 1.0, 1.0e-9) << c.frequency;
    }

    // A gain at or below -100 dB is a gain of 0, floored inside the design.
    const auto silent = makePeakCoefficients (rate, 1000.0, 1.0, -100.0f);
    EXPECT_LT (std::abs (responseAt (silent, rate, 1000.0)), 1.0e-5);
}

TEST (LoudnessCompensation, DegenerateSectionCountsAsFlat)
{
    BiquadCoefficients section;
    section.b0 = 3.0;
    section.a1 = -2.0; // denominator 1 - 2 z^-1 + z^-2 vanishes at 0 Hz
    section.a2 = 1.0;
    const auto response = responseAt (section, rate, 0.0);
    EXPECT_EQ (response, std::complex<double> (1.0, 0.0));
}

TEST (LoudnessCompensation, KnownCutsAt48kHz)
{
    struct Case
    {
        const char* name;
        float bandGains[4];
        float shelfGainDb;
        float suppressorGainDb;
        float mix;
        float expectedDb;
    };

    // To five decimals, tighter than the smallest band's share: leaving out the 3 kHz
    // suppressor band alone moves "suppressor bands" by 0.0027 dB.
    const Case cases[] = {
        { "shelf -6.67", { 0, 0, 0, 0 }, -6.67f, 0.0f, 1.0f, 6.48100f },
        { "shelf -6", { 0, 0, 0, 0 }, -6.0f, 0.0f, 1.0f, 5.83756f },
        { "shelf -16", { 0, 0, 0, 0 }, -16.0f, 0.0f, 1.0f, 15.01730f },
        { "shelf -24", { 0, 0, 0, 0 }, -24.0f, 0.0f, 1.0f, 20.88768f },
        { "shelf -24, mix 0.5", { 0, 0, 0, 0 }, -24.0f, 0.0f, 0.5f, 22.07689f },
        { "harmonic bands", { -4, -10, -8, -4 }, 0.0f, 0.0f, 1.0f, 0.57550f },
        { "harmonic bands and shelf", { -4, -10, -8, -4 }, -6.67f, 0.0f, 1.0f, 7.07569f },
        { "suppressor bands", { 0, 0, 0, 0 }, 0.0f, -6.0f, 1.0f, 0.00765f },
        { "suppressor bands -12, mix 0.5", { 0, 0, 0, 0 }, 0.0f, -12.0f, 0.5f, 0.02063f },
        { "everything cutting", { -4, -10, -8, -4 }, -6.67f, -6.0f, 1.0f, 7.10492f },
        { "mix 0", { -4, -10, -8, -4 }, -6.67f, -6.0f, 0.0f, 0.0f },
        // Mixes above 1 (the processor never passes them) give two positive roots, or none:
        // the root nearer to 1 is taken, and no real root means no gain.
        { "mix 2.5: roots 2.086 and 0.426", { 0, 0, 0, 0 }, -6.67f, 0.0f, 2.5f, -7.40366f },
        { "mix 4: roots 2.062 and 1.078", { 0, 0, 0, 0 }, -6.67f, 0.0f, 4.0f, 0.65485f },
        { "mix 2.5: no real root", { 0, 0, 0, 0 }, -24.0f, 0.0f, 2.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        Modules modules;
        modules.setBandGains (c.bandGains[0], c.bandGains[1], c.bandGains[2], c.bandGains[3]);
        modules.harmonicEq.shelfGainDb = c.shelfGainDb;

        for (auto& band : modules.suppressor.bands)
            band.gainDb = c.suppressorGainDb;

        EXPECT_NEAR (modules.compute (c.mix), c.expectedDb, 5.0e-5f) << c.name;
    }
}

TEST (LoudnessCompensation, NothingCuttingNeedsNoGainAtAnyMix)
{
    Modules modules;

    for (const auto mix : { 0.0f, 0.1f, 0.5f, 0.9f, 1.0f })
        EXPECT_NEAR (modules.compute (mix), 0.0f, 1.0e-6f) << mix;

    // Cuts of 0.001 dB or less are left out altogether.
    modules.setBandGains (-0.001f, 0.001f, -0.0005f, 0.0f);
    modules.harmonicEq.shelfGainDb = -0.001f;
    EXPECT_EQ (modules.compute (1.0f), 0.0f);
}

TEST (LoudnessCompensation, ResultStaysWithin24Db)
{
    Modules deep;
    deep.harmonicEq.shelfGainDb = -100.0f; // a shelf that removes everything below 1.5 kHz
    EXPECT_EQ (deep.compute (1.0f), 24.0f);

    Modules boost;
    boost.harmonicEq.shelfGainDb = 60.0f;
    EXPECT_EQ (boost.compute (1.0f), -24.0f);

    for (const auto mix : { 0.05f, 0.3f, 0.7f, 1.0f })
    {
        Modules any;
        any.setBandGains (-40.0f, -40.0f, -40.0f, -40.0f);
        any.harmonicEq.shelfGainDb = -90.0f;
        const auto gain = any.compute (mix);
        EXPECT_GE (gain, -24.0f) << mix;
        EXPECT_LE (gain, 24.0f) << mix;
    }
}

TEST (LoudnessCompensation, SectionsThatDoNotRunAreLeftOut)
{
    Modules reference;
    reference.setBandGains (-4.0f, 0.0f, 0.0f, 0.0f);
    const auto expected = reference.compute (1.0f);
    EXPECT_GT (expected, 0.01f);

    // A disabled band, a disabled shelf, a band at 0 Hz and suppressor bands above the
    // limit change nothing.
    Modules other;
    other.setBandGains (-4.0f, -10.0f, -8.0f, 0.0f);
    other.harmonicEq.bands[1].enabled = false;
    other.harmonicEq.bands[2].frequency = 0.0f;
    other.harmonicEq.shelfGainDb = -8.0f;
    other.harmonicEq.shelfEnabled = false;
    EXPECT_EQ (other.compute (1.0f), expected);

    // At 44.1 kHz a shelf at 20 kHz (f0 2000 Hz) lies above 19845 Hz and is left out.
    Modules high;
    high.harmonicEq.fundamentalFrequency = 2000.0f;
    high.harmonicEq.shelfGainDb = -8.0f;
    EXPECT_EQ (computeGainDb (high.harmonicEq, high.suppressor, 44100.0, 1.0f), 0.0f);
    high.harmonicEq.fundamentalFrequency = 1900.0f;
    EXPECT_GT (computeGainDb (high.harmonicEq, high.suppressor, 44100.0, 1.0f), 0.1f);
}

TEST (LoudnessCompensation, UnusableSampleRatesGiveZero)
{
    Modules modules;
    modules.setBandGains (-4.0f, -10.0f, -8.0f, -4.0f);
    modules.harmonicEq.shelfGainDb = -6.67f;

    for (const auto badRate : { 0.0, -48000.0, std::nan ("") })
        EXPECT_EQ (computeGainDb (modules.harmonicEq, modules.suppressor, badRate, 1.0f), 0.0f) << badRate;
}

TEST (LoudnessCompensation, DoesNotAllocate)
{
    Modules modules;
    modules.setBandGains (-4.0f, -10.0f, -8.0f, -4.0f);
    modules.harmonicEq.shelfGainDb = -6.67f;

    for (auto& band : modules.suppressor.bands)
        band.gainDb = -3.0f;

    const testing_support::ScopedAllocationCounter counter;
    const auto gain = modules.compute (0.8f);
    EXPECT_EQ (counter.getCount(), 0u);
    EXPECT_GT (gain, 0.0f);
}
