// Unit tests of the pitch tracker: bins, prior, frame analysis against a plain transcription of
// the algorithm, the state tracker's gates and ties, the hop scheduler and invalid input.
#include "dsp/PitchTracker.h"

#include "AllocationCounter.h"
#include "PitchTrackerTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace
{
using pitch_test::makeProcessorConfig;
using pitch_test::makeSine;

// Settings for the tests below: 50 to 2000 Hz, prior mean 0.1, with the subharmonic check switched
// on or off.
PitchTracker::YinSettings makeSettings (float sampleRate, bool checkSubharmonics)
{
    return { sampleRate, 50.0f, 2000.0f, 0.1f, checkSubharmonics };
}

//==============================================================================
// The frame analysis written out step by step in the plainest form (per-threshold linear
// search, one lag at a time), as the reference for the optimised implementation.
struct ReferenceAnalysis
{
    // Stays true only when the frame is too short to give any lag a full set of products.
    bool empty = true;
    std::vector<float> normalised;
    std::vector<float> lagProbability;
    // For each lag, the bin it was written to, so tests can see which lags share a bin.
    std::vector<int> lagBin; // -1 where the lag is not placed
    std::vector<float> bins;
    float voiced = 0.0f;
};

// Reference computation of a frame's bin probabilities, with the same float constants and order of
// steps that findCandidates is compared against.
ReferenceAnalysis analyseReference (const std::vector<float>& frame, const PitchTracker::YinSettings& s)
{
    ReferenceAnalysis out;
    // At 48 kHz and 50 to 2000 Hz: minLag 24, maxLag 960, and for a 1921-sample frame n = 961
    // products per lag.
    const int minLag = std::max (1, (int) (s.sampleRate / s.maxFrequency));
    const int maxLag = (int) (s.sampleRate / s.minFrequency);
    const int n = (int) frame.size() - maxLag;

    if (n < 1)
        return out;

    out.empty = false;
    // d[tau] is the sum of squared differences between the frame and itself shifted by tau; d[0]
    // is left at 0.
    std::vector<float> d ((size_t) maxLag + 1, 0.0f);

    for (int tau = 1; tau <= maxLag; ++tau)
        for (int j = 0; j < n; ++j)
            d[(size_t) tau] += (frame[(size_t) j] - frame[(size_t) (j + tau)]) * (frame[(size_t) j] - frame[(size_t) (j + tau)]);

    auto& dn = out.normalised;
    dn.assign ((size_t) maxLag + 1, 1.0f);
    float sum = 0.0f;

    for (int tau = 1; tau <= maxLag; ++tau)
    {
        sum += d[(size_t) tau];
        // Cumulative mean normalisation: tau * d / (d[1] + ... + d[tau]). While that running sum
        // stays at or below 1e-10, as with a constant frame, the value is 1, so a frame with no
        // differences has d' of 1 everywhere.
        dn[(size_t) tau] = sum > 1e-10f ? (float) tau * d[(size_t) tau] / sum : 1.0f;
    }

    std::vector<int> dips;

    // A dip falls strictly from the lag before and does not rise to the lag after; minLag and
    // maxLag themselves can never be dips.
    for (int tau = minLag + 1; tau <= maxLag - 1; ++tau)
        if (dn[(size_t) tau] < dn[(size_t) tau - 1] && dn[(size_t) tau] <= dn[(size_t) tau + 1])
            dips.push_back (tau);

    int globalMin = minLag;

    // The strict comparison keeps the shortest of equally low lags.
    for (int tau = minLag; tau <= maxLag; ++tau)
        if (dn[(size_t) tau] < dn[(size_t) globalMin])
            globalMin = tau;

    // Beta (1, b) prior, written out again.
    const float b = (1.0f - s.thresholdPriorMean) / s.thresholdPriorMean;
    float weights[100];
    float weightSum = 0.0f;

    for (int i = 1; i <= 100; ++i)
    {
        const float t = (float) i * 0.01f;
        // Beta (1, b) density b (1 - t)^(b - 1); a mean of 0.1 gives b = 9. Weights outside the
        // open interval (0, 1) are zero.
        weights[i - 1] = (t > 0.0f && t < 1.0f) ? std::pow (1.0f - t, b - 1.0f) * b : 0.0f;
        weightSum += weights[i - 1];
    }

    for (auto& w : weights)
        w /= weightSum;

    auto& p = out.lagProbability;
    p.assign ((size_t) maxLag + 1, 0.0f);

    // Each threshold gives its weight to the shortest dip below it. When no dip is that low, only
    // 1 % of the weight goes to the global minimum, so the total stays below 1 for such frames.
    for (int i = 1; i <= 100; ++i)
    {
        const float threshold = (float) i * 0.01f;
        int chosen = -1;

        for (auto tau : dips)
        {
            if (dn[(size_t) tau] < threshold)
            {
                chosen = tau;
                break;
            }
        }

        if (chosen >= 0)
            p[(size_t) chosen] += weights[i - 1];
        else
            p[(size_t) globalMin] += weights[i - 1] * 0.01f;
    }

    if (s.checkSubharmonics)
    {
        // Ascending order matters: mass moved onto 2 tau or 3 tau is split again when the loop
        // reaches that lag.
        for (int tau = minLag; tau <= maxLag; ++tau)
        {
            const float q = p[(size_t) tau];

            if (q < 1e-6f)
                continue;

            const float v = dn[(size_t) tau];

            if (2 * tau <= maxLag && dn[(size_t) (2 * tau)] < 1.5f * v)
            {
                // r is the share the lag keeps: the lower the double lag's d' is relative to this
                // lag's, the more mass moves to the double lag. Equal values give r = 0.5.
                const float r = dn[(size_t) (2 * tau)] / (v + dn[(size_t) (2 * tau)] + 1e-10f);
                p[(size_t) tau] = r * q;
                p[(size_t) (2 * tau)] += (1.0f - r) * q;
            }

            if (3 * tau <= maxLag && dn[(size_t) (3 * tau)] < 1.3f * v)
            {
                // Reads the mass left after the doubling step, so the tripling splits only that
                // remainder.
                const float q2 = p[(size_t) tau];
                const float r = dn[(size_t) (3 * tau)] / (dn[(size_t) (3 * tau)] + v + 1e-10f);
                p[(size_t) tau] = r * q2;
                p[(size_t) (3 * tau)] += (1.0f - r) * q2;
            }
        }
    }

    // 120 bins per octave, 10 cents each: 50 to 2000 Hz gives ceil (5.3219 * 120) + 1 = 640.
    const int numBins = (int) std::ceil (std::log2 (s.maxFrequency / s.minFrequency) * 120.0f) + 1;
    out.bins.assign ((size_t) numBins, 0.0f);
    out.lagBin.assign ((size_t) maxLag + 1, -1);

    for (int tau = minLag; tau <= maxLag; ++tau)
    {
        // The negated comparison also skips NaN probabilities.
        if (! (p[(size_t) tau] > 1e-6f))
            continue;

        float lag = (float) tau;

        if (tau > minLag && tau < maxLag)
        {
            const float a = dn[(size_t) tau - 1];
            const float c0 = dn[(size_t) tau];
            const float c = dn[(size_t) tau + 1];
            // Parabola through the three neighbouring d' values; the vertex lies (a - c) / (2 (a -
            // 2 c0 + c)) from tau. A flat triple leaves the lag unchanged.
            const float den = 2.0f * (a - 2.0f * c0) + 2.0f * c;

            if (std::abs (den) >= 1e-10f)
                lag += (a - c) / den;
        }

        const float f = s.sampleRate / lag;

        if (! (f > 0.0f))
            continue;

        // Truncation toward zero picks the bin whose lower edge is at or below f; the clamp pulls
        // pitches outside the range into the end bins.
        int bin = (int) (std::log2 (f / s.minFrequency) * 120.0f);
        bin = std::clamp (bin, 0, numBins - 1);
        // Assignment, not accumulation: when two lags fall in one bin, the later and longer lag's
        // probability replaces the earlier one, while voiced still counts both.
        out.bins[(size_t) bin] = p[(size_t) tau];
        out.lagBin[(size_t) tau] = bin;
        out.voiced += p[(size_t) tau];
    }

    return out;
}

// Feeds a signal in runs of `runLength` samples.
void feed (PitchTracker& tracker, const std::vector<float>& signal, int runLength)
{
    for (size_t start = 0; start < signal.size(); start += (size_t) runLength)
    {
        // The final run holds whatever is left, so runLength need not divide the signal length.
        const auto count = std::min ((size_t) runLength, signal.size() - start);
        tracker.processSamples (signal.data() + start, (int) count);
    }
}
} // namespace

//==============================================================================
TEST (PitchTrackerBins, BinCountForFrequencyRanges)
{
    struct Case
    {
        float minFrequency, maxFrequency;
        int expected;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // ceil (log2 (max / min) * 120) + 1, worked out by hand; 480 wherever the range is invalid.
    const Case cases[] = {
        { 50.0f, 2000.0f, 640 }, // 638.63 -> 639 + 1
        { 50.0f, 100.0f, 121 },  // exactly one octave
        { 100.0f, 300.0f, 192 }, // 190.20 -> 191 + 1
        { 0.0f, 2000.0f, 480 },
        { 100.0f, 100.0f, 480 },
        { 200.0f, 100.0f, 480 },
        { -50.0f, 2000.0f, 480 },
        { nan, 2000.0f, 480 },
        { 50.0f, nan, 480 },
        { 50.0f, inf, 480 },
    };

    // numBinsFor is called directly, without building a tracker.
    for (const auto& c : cases)
        EXPECT_EQ (PitchTracker::numBinsFor (c.minFrequency, c.maxFrequency), c.expected)
            << c.minFrequency << " to " << c.maxFrequency;
}

TEST (PitchTrackerPrior, BetaPriorWithMeanOneTenth)
{
    std::array<float, PitchTracker::numThresholds> weights {};
    // The array is value-initialised to zeros before the call.
    PitchTracker::makeThresholdPrior (0.1f, weights);

    // Beta (1, 9): weight of threshold t proportional to 9 (1 - t)^8, computed in double.
    double expected[100];
    double sum = 0.0;

    for (int i = 1; i <= 100; ++i)
    {
        const double t = i * 0.01;
        // The last threshold, t = 1, carries no weight.
        expected[i - 1] = i < 100 ? 9.0 * std::pow (1.0 - t, 8.0) : 0.0;
        sum += expected[i - 1];
    }

    // Sanity check of the hand computation itself, before the tracker is compared with it.
    EXPECT_NEAR (sum, 95.56, 0.01);

    double total = 0.0;

    for (int i = 0; i < 100; ++i)
    {
        // The normalised weight, 9 * 0.99^8 / 95.56 = 0.0869 for the first threshold.
        EXPECT_NEAR (weights[(size_t) i], expected[i] / sum, 1e-6) << "threshold " << i + 1;
        total += weights[(size_t) i];
    }

    EXPECT_NEAR (total, 1.0, 1e-5);
    EXPECT_NEAR (weights[0], 0.0869, 5e-5);
    EXPECT_NEAR (weights[4], 0.0625, 5e-5);
    EXPECT_NEAR (weights[9], 0.0405, 5e-5);
    EXPECT_NEAR (weights[19], 0.0158, 5e-5);
    EXPECT_NEAR (weights[49], 0.00037, 5e-6);
    EXPECT_EQ (weights[99], 0.0f);
}

TEST (PitchTrackerPrior, MeanOutsideTheUnitIntervalGivesNoWeight)
{
    for (const float mean : { 0.0f, -0.2f, 1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN() })
    {
        std::array<float, PitchTracker::numThresholds> weights;
        // Filled with a marker first, so any entry left unwritten would fail the check below.
        weights.fill (123.0f);
        PitchTracker::makeThresholdPrior (mean, weights);

        for (auto w : weights)
            ASSERT_EQ (w, 0.0f) << "mean " << mean;
    }
}

TEST (PitchTrackerRms, RootMeanSquare)
{
    const std::vector<float> constant (100, -0.25f);
    // A constant -0.25 has RMS 0.25: the sign does not matter.
    EXPECT_FLOAT_EQ (PitchTracker::computeRms (constant.data(), 100), 0.25f);

    // Whole periods of a sine of amplitude 0.5: 0.5 / sqrt (2).
    const auto sine = makeSine (200.0, 48000.0, 2400);
    EXPECT_NEAR (PitchTracker::computeRms (sine.data(), 2400), 0.5 / std::sqrt (2.0), 1e-5);

    // A null pointer, a zero length and a negative length each give 0.
    EXPECT_EQ (PitchTracker::computeRms (nullptr, 10), 0.0f);
    EXPECT_EQ (PitchTracker::computeRms (constant.data(), 0), 0.0f);
    EXPECT_EQ (PitchTracker::computeRms (constant.data(), -3), 0.0f);
}

//==============================================================================
TEST (PitchTrackerCandidates, PureToneWithoutSubharmonicCheckFillsItsOwnBin)
{
    // 1921 samples is one full frame at 48 kHz, and the 200 Hz period of 240 samples is an integer
    // lag.
    const auto frame = makeSine (200.0, 48000.0, 1921);
    const auto set = PitchTracker::findCandidates (frame.data(), 1921, makeSettings (48000.0f, false));

    // (int) (log2 (200 / 50) * 120) = 240.
    ASSERT_EQ (set.binProbabilities.size(), 640u);
    // Nearly all of the prior weight reaches one lag, because the dip at 240 samples lies below
    // almost every threshold.
    EXPECT_GT (set.voicedProbability, 0.99f);
    EXPECT_NEAR (set.binProbabilities[240], set.voicedProbability, 1e-6f);

    for (size_t bin = 0; bin < set.binProbabilities.size(); ++bin)
    {
        if (bin != 240)
        {
            EXPECT_EQ (set.binProbabilities[bin], 0.0f) << "bin " << bin;
        }
    }
}

// Every bad input is expected to produce no bins and no voiced probability, rather than a partial
// result.
TEST (PitchTrackerCandidates, FramesThatCannotBeAnalysedGiveAnEmptySet)
{
    const auto frame = makeSine (200.0, 48000.0, 1921);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        std::string name;
        const float* samples;
        int length;
        PitchTracker::YinSettings settings;
    };

    const auto good = makeSettings (48000.0f, true);
    auto withRate = [good] (float rate)
    {
        auto s = good;
        s.sampleRate = rate;
        return s;
    };
    auto withRange = [good] (float minFrequency, float maxFrequency)
    {
        auto s = good;
        s.minFrequency = minFrequency;
        s.maxFrequency = maxFrequency;
        return s;
    };

    const Case cases[] = {
        { "null frame", nullptr, 1921, good },
        { "zero length", frame.data(), 0, good },
        { "negative length", frame.data(), -4, good },
        { "length of maxLag only", frame.data(), 960, good },
        { "rate zero", frame.data(), 1921, withRate (0.0f) },
        { "negative rate", frame.data(), 1921, withRate (-48000.0f) },
        { "NaN rate", frame.data(), 1921, withRate (nan) },
        { "infinite rate", frame.data(), 1921, withRate (inf) },
        { "rate below minimum frequency", frame.data(), 1921, withRate (40.0f) },
        { "zero minimum frequency", frame.data(), 1921, withRange (0.0f, 2000.0f) },
        { "maximum below minimum", frame.data(), 1921, withRange (500.0f, 100.0f) },
        { "NaN maximum", frame.data(), 1921, withRange (50.0f, nan) },
    };

    for (const auto& c : cases)
    {
        const auto set = PitchTracker::findCandidates (c.samples, c.length, c.settings);
        EXPECT_TRUE (set.binProbabilities.empty()) << c.name;
        EXPECT_EQ (set.voicedProbability, 0.0f) << c.name;
    }
}

TEST (PitchTrackerCandidates, NonFiniteOrOverflowingSamplesGiveAnEmptySet)
{
    const auto settings = makeSettings (48000.0f, true);

    struct Case
    {
        std::string name;
        size_t position;
        float value;
    };

    const Case cases[] = {
        { "NaN first", 0, std::numeric_limits<float>::quiet_NaN() },
        { "NaN in the middle", 1000, std::numeric_limits<float>::quiet_NaN() },
        { "+inf last", 1920, std::numeric_limits<float>::infinity() },
        { "-inf", 17, -std::numeric_limits<float>::infinity() },
        { "finite but overflowing", 500, 3.0e38f },
    };

    for (const auto& c : cases)
    {
        auto frame = makeSine (200.0, 48000.0, 1921);
        frame[c.position] = c.value;

        // An opposite value 240 samples later makes the difference at lag 240 itself exceed the
        // float range, not only its square.
        if (c.value == 3.0e38f)
            frame[c.position + 240] = -3.0e38f;

        const auto set = PitchTracker::findCandidates (frame.data(), 1921, settings);
        EXPECT_TRUE (set.binProbabilities.empty()) << c.name;
        EXPECT_EQ (set.voicedProbability, 0.0f) << c.name;
    }
}

TEST (PitchTrackerCandidates, ConstantFramesPutOnePercentOnTheShortestLag)
{
    // 48 kHz: shortest lag 24, i.e. 2000 Hz, bin (int) (log2 (40) * 120) = 638.
    for (const float level : { 0.0f, 0.7f })
    {
        // Level 0 and level 0.7 both give d of zero at every lag and therefore d' of 1 everywhere.
        const std::vector<float> frame (1921, level);
        const auto withoutCheck = PitchTracker::findCandidates (frame.data(), 1921, makeSettings (48000.0f, false));
        const auto withCheck = PitchTracker::findCandidates (frame.data(), 1921, makeSettings (48000.0f, true));

        // Without the check, the 1 % for the global minimum stays on lag 24.
        EXPECT_NEAR (withoutCheck.voicedProbability, 0.01f, 1e-6f) << level;
        EXPECT_NEAR (withoutCheck.binProbabilities[638], 0.01f, 1e-6f) << level;

        // Every d' is 1, so the check halves lag 24 onto lag 48 and then onto lag 72: a quarter stays.
        EXPECT_NEAR (withCheck.voicedProbability, 0.01f, 1e-6f) << level;
        EXPECT_NEAR (withCheck.binProbabilities[638], 0.0025f, 1e-7f) << level;
        // The repeated splitting spreads the 0.01 over more than five bins while the total stays
        // the same.
        EXPECT_GT (std::count_if (withCheck.binProbabilities.begin(), withCheck.binProbabilities.end(), [] (float p)
                                  { return p > 0.0f; }),
                   5);
    }
}

TEST (PitchTrackerCandidates, MatchesAPlainTranscriptionOfTheAlgorithm)
{
    struct Case
    {
        std::string name;
        std::vector<float> frame;
        PitchTracker::YinSettings settings;
    };

    // Takes the first signal by value, so saw110 stays unchanged for the cases that use it alone.
    auto mix = [] (std::vector<float> a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            a[i] += b[i];
        return a;
    };

    const auto saw110 = pitch_test::makeTone (
        pitch_test::Waveform::sawtooth, [] (double)
        { return 110.0; },
        48000.0,
        1921,
        0.4);
    // The cases cover several rates, each with a frame of twice its maxLag plus one: 1281 samples
    // at 32 kHz, 1765 at 44.1 kHz, 883 at 22.05 kHz, and 401 for the 80 Hz minimum at 16 kHz. They
    // also cover noise, a frame longer than that, a different prior mean and a narrow range.
    std::vector<Case> cases = {
        { "200 Hz sine, check off", makeSine (200.0, 48000.0, 1921), makeSettings (48000.0f, false) },
        { "220 Hz sine, check on", makeSine (220.0, 48000.0, 1921), makeSettings (48000.0f, true) },
        { "110 Hz sawtooth", saw110, makeSettings (48000.0f, true) },
        { "1900 Hz sine at 32 kHz", makeSine (1900.0, 32000.0, 1281), makeSettings (32000.0f, true) },
        { "55 Hz sine at 44.1 kHz", makeSine (55.0, 44100.0, 1765), makeSettings (44100.0f, true) },
        { "white noise", pitch_test::makeWhiteNoise (1921, 0.2, 7), makeSettings (48000.0f, true) },
        { "pink noise", pitch_test::makePinkNoise (1921, 0.2, 8), makeSettings (48000.0f, true) },
        { "sawtooth in noise", mix (saw110, pitch_test::makeWhiteNoise (1921, 0.1, 9)), makeSettings (48000.0f, true) },
        { "frame longer than two periods of the longest lag", makeSine (330.0, 48000.0, 2500), makeSettings (48000.0f, true) },
        { "odd rate", makeSine (440.0, 22050.0, 883), makeSettings (22050.0f, true) },
        { "prior mean 0.3", makeSine (150.0, 48000.0, 1921), { 48000.0f, 50.0f, 2000.0f, 0.3f, true } },
        { "narrow range", makeSine (300.0, 16000.0, 401), { 16000.0f, 80.0f, 1000.0f, 0.1f, true } },
    };

    for (const auto& c : cases)
    {
        const auto reference = analyseReference (c.frame, c.settings);
        const auto set = PitchTracker::findCandidates (c.frame.data(), (int) c.frame.size(), c.settings);

        // Guards the comparison: a reference that found the frame too short would make it empty.
        ASSERT_FALSE (reference.empty) << c.name;
        ASSERT_EQ (set.binProbabilities.size(), reference.bins.size()) << c.name;
        EXPECT_NEAR (set.voicedProbability, reference.voiced, 1e-6f) << c.name;

        // Stops at the first mismatching bin of a case, so a fault does not flood the output.
        for (size_t bin = 0; bin < reference.bins.size(); ++bin)
            ASSERT_NEAR (set.binProbabilities[bin], reference.bins[bin], 1e-6f) << c.name << ", bin " << bin;
    }
}

TEST (PitchTrackerCandidates, SubharmonicCheckLeavesLagsWhoseMultiplesAreNotLow)
{
    // A 220 Hz tone (period 218.2 samples): lag 218's multiples lie further from the true
    // multiples of the period, so their normalised differences are not low enough to take any
    // probability. Confirmed on the reference first, then the check must change nothing.
    const auto frame = makeSine (220.0, 48000.0, 1921);
    const auto reference = analyseReference (frame, makeSettings (48000.0f, false));

    int placedLags = 0;

    // 24 and 960 are minLag and maxLag at 48 kHz for 50 to 2000 Hz.
    for (int tau = 24; tau <= 960; ++tau)
    {
        if (reference.lagProbability[(size_t) tau] < 1e-6f)
            continue;

        ++placedLags;
        const auto v = reference.normalised[(size_t) tau];

        if (2 * tau <= 960)
        {
            ASSERT_GE (reference.normalised[(size_t) (2 * tau)], 1.5f * v) << tau;
        }

        if (3 * tau <= 960)
        {
            ASSERT_GE (reference.normalised[(size_t) (3 * tau)], 1.3f * v) << tau;
        }
    }

    // Makes sure at least one lag carries probability, so the loop above really checked something.
    ASSERT_GT (placedLags, 0);

    const auto on = PitchTracker::findCandidates (frame.data(), 1921, makeSettings (48000.0f, true));
    const auto off = PitchTracker::findCandidates (frame.data(), 1921, makeSettings (48000.0f, false));
    // Exact equality: with no qualifying multiple, the check must not change even the rounding.
    EXPECT_EQ (on.binProbabilities, off.binProbabilities);
    EXPECT_EQ (on.voicedProbability, off.voicedProbability);
}

TEST (PitchTrackerCandidates, TwoLagsInOneBinKeepTheLongerLagsProbability)
{
    // A sawtooth with a period of exactly 900 samples plus a 16 kHz sine (period 3): the
    // normalised difference has dips at every multiple of 3 down the sawtooth's valley, each
    // one the first below a different threshold, and neighbouring dips near lag 900 lie less
    // than 10 cents apart. The reference tells which lags share a bin; the bin must hold the
    // longest one's probability while every placed lag counts in the voiced probability.
    auto frame = pitch_test::makeTone (
        pitch_test::Waveform::sawtooth, [] (double)
        { return 48000.0 / 900.0; },
        48000.0,
        1921,
        0.5);

    // The added sine has a period of 3 samples, so its dips fall at every multiple of 3.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] += (float) (0.1 * std::sin (pitch_test::twoPi * (double) i / 3.0 + 0.3));

    const auto settings = makeSettings (48000.0f, false);
    const auto reference = analyseReference (frame, settings);
    const auto set = PitchTracker::findCandidates (frame.data(), 1921, settings);

    std::vector<int> longestLagInBin (reference.bins.size(), -1);
    std::vector<int> lagsInBin (reference.bins.size(), 0);
    float placedSum = 0.0f;

    // Ascending lags, so the last lag recorded for a bin is its longest.
    for (int tau = 24; tau <= 960; ++tau)
    {
        const auto bin = reference.lagBin[(size_t) tau];

        if (bin >= 0)
        {
            longestLagInBin[(size_t) bin] = tau;
            ++lagsInBin[(size_t) bin];
            placedSum += reference.lagProbability[(size_t) tau];
        }
    }

    int sharedBins = 0;

    for (size_t bin = 0; bin < reference.bins.size(); ++bin)
    {
        if (lagsInBin[bin] < 2)
            continue;

        ++sharedBins;
        // Exact comparison, since the bin should hold a copy of that lag's probability.
        EXPECT_EQ (set.binProbabilities[bin], reference.lagProbability[(size_t) longestLagInBin[bin]]) << "bin " << bin;
    }

    // Makes sure the signal really produces shared bins; otherwise the loop above would check
    // nothing.
    EXPECT_GE (sharedBins, 3);
    // The voiced probability counts every placed lag, including those whose bin value was
    // overwritten.
    EXPECT_NEAR (set.voicedProbability, placedSum, 1e-6f);
    EXPECT_GT (set.voicedProbability, 0.99f);
}

//==============================================================================
TEST (PitchTracker, LatestResultIsZeroBeforeAnyFrameAndAfterReset)
{
    PitchTracker tracker (makeProcessorConfig (48000.0f));
    EXPECT_EQ (tracker.getLatestResult().frequency, 0.0f);
    EXPECT_EQ (tracker.getLatestResult().confidence, 0.0f);

    // Half a second of tone in runs of 512 samples, enough for frames to be analysed.
    feed (tracker, makeSine (440.0, 48000.0, 24000), 512);
    ASSERT_GT (tracker.getLatestResult().frequency, 0.0f);
    ASSERT_GT (tracker.getLatestResult().confidence, 0.0f);

    tracker.reset();
    EXPECT_EQ (tracker.getLatestResult().frequency, 0.0f);
    EXPECT_EQ (tracker.getLatestResult().confidence, 0.0f);
    // Reset also clears the frame counter.
    EXPECT_EQ (tracker.getNumFramesAnalysed(), 0);
}

TEST (PitchTracker, ReportsTheLowerEdgeOfTheWinningBin)
{
    // A 200 Hz tone lands in bin 240, whose lower edge is exactly 50 * 2^(240 / 120) = 200 Hz.
    auto config = makeProcessorConfig (48000.0f);
    // Without the check, the one-lag result of the candidates test carries over to the tracker.
    config.checkSubharmonics = false;
    PitchTracker tracker (config);
    feed (tracker, makeSine (200.0, 48000.0, 48000), 480);

    // Exact equality, since 50 * 2^2 is exactly 200.
    EXPECT_EQ (tracker.getLatestResult().frequency, 200.0f);
    EXPECT_GT (tracker.getLatestResult().confidence, 0.9f);
}

TEST (PitchTracker, TiesGoToVoicedStatesBeforeUnvoicedAndToLowerBins)
{
    // Voiced states that can never leave and unvoiced states that can never stay, fed a frame
    // whose differences overflow (unvoiced, nothing placed): every state's score collapses to
    // the same -1e10, so the pick shows the tie rule alone. The first state overall is voiced
    // bin 0, reported as the minimum frequency with probability 1 (all scores normalise to 0).
    auto config = makeProcessorConfig (48000.0f);
    config.voicedStayProbability = 1.0f;
    config.unvoicedStayProbability = 0.0f;
    PitchTracker tracker (config);

    std::vector<float> frame (4000);

    // Neighbouring samples of opposite sign: their difference, 6e38, is beyond the float range.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (i % 2 == 0) ? 3.0e38f : -3.0e38f;

    // Exactly one frame's worth of samples in a single run.
    tracker.processSamples (frame.data(), 1921);
    // One frame must be analysed from a run of exactly W samples, or the result below would be the
    // untouched zero state.
    ASSERT_EQ (tracker.getNumFramesAnalysed(), 1);

    EXPECT_EQ (tracker.getLatestResult().frequency, 50.0f);
    EXPECT_EQ (tracker.getLatestResult().confidence, 1.0f);
}

TEST (PitchTracker, ConfidenceGateZeroesThePitchButKeepsTheConfidence)
{
    // Two trackers that differ only in the gate see the same noisy tone; the gate changes no
    // score, so their confidences agree and only the reported pitch differs below 0.45.
    auto gatedConfig = makeProcessorConfig (48000.0f);
    auto openConfig = gatedConfig;
    openConfig.minConfidence = 0.0f;
    PitchTracker gated (gatedConfig);
    PitchTracker open (openConfig);

    // Two seconds of a 0.2-amplitude sine in noise of level 0.05, so the confidence moves around
    // the 0.45 gate.
    auto signal = makeSine (300.0, 48000.0, 96000, 0.2);
    const auto noise = pitch_test::makeWhiteNoise (96000, 0.05, 21);

    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] += noise[i];

    int gatedFrames = 0;
    int reportedFrames = 0;

    for (size_t start = 0; start + 480 <= signal.size(); start += 480)
    {
        gated.processSamples (signal.data() + start, 480);
        open.processSamples (signal.data() + start, 480);

        const auto g = gated.getLatestResult();
        const auto o = open.getLatestResult();
        // Exact equality each hop: the gate must not feed back into any score.
        ASSERT_EQ (g.confidence, o.confidence);

        // Above 1 / N the best state is voiced (all unvoiced copies share their mass).
        if (o.confidence > 0.01f && o.confidence < 0.45f)
        {
            ASSERT_GT (o.frequency, 0.0f);
            EXPECT_EQ (g.frequency, 0.0f) << "confidence " << o.confidence;
            ++gatedFrames;
        }
        else if (o.confidence >= 0.45f)
        {
            EXPECT_EQ (g.frequency, o.frequency);
            reportedFrames += o.frequency > 0.0f ? 1 : 0;
        }
    }

    // Both branches must occur at least once, or the test shows nothing.
    EXPECT_GE (gatedFrames, 1);
    EXPECT_GE (reportedFrames, 1);
}

TEST (PitchTracker, LevelGateZeroesQuietFramesWhateverTheirConfidence)
{
    struct Case
    {
        double amplitude;
        bool reported;
    };

    // RMS of a sine is amplitude / sqrt (2): 0.0049 is below the 0.01 gate, 0.0141 above.
    const Case cases[] = { { 0.007, false }, { 0.02, true }, { 0.5, true } };

    for (const auto& c : cases)
    {
        PitchTracker tracker (makeProcessorConfig (48000.0f));
        feed (tracker, makeSine (260.0, 48000.0, 48000, c.amplitude), 480);
        const auto latest = tracker.getLatestResult();

        // The level gate does not lower the confidence: even the quiet tone is tracked with
        // confidence above 0.9.
        EXPECT_GT (latest.confidence, 0.9f) << c.amplitude;

        if (c.reported)
            EXPECT_NEAR (pitch_test::centsBetween (latest.frequency, 260.0), -5.0, 6.0) << c.amplitude;
        else
            EXPECT_EQ (latest.frequency, 0.0f) << c.amplitude;
    }
}

TEST (PitchTracker, ResetReturnsToTheJustBuiltState)
{
    // After a reset the tracker must behave exactly like a new one: same frames, same results.
    const auto config = makeProcessorConfig (44100.0f, 256);
    PitchTracker used (config);
    feed (used, makeSine (620.0, 44100.0, 30000), 256);
    // An odd 100-sample run leaves a partial hop pending, so reset must also clear that.
    used.processSamples (std::vector<float> (100, 0.3f).data(), 100);
    used.reset();

    PitchTracker fresh (config);
    // A sawtooth gliding from 150 to 190 Hz over one second at 44.1 kHz.
    const auto tone = pitch_test::makeTone (
        pitch_test::Waveform::sawtooth, [] (double t)
        { return 150.0 + 40.0 * t; },
        44100.0,
        44100,
        0.3);

    for (size_t start = 0; start < tone.size(); start += 256)
    {
        // 44100 = 172 * 256 + 68, so the final run is 68 samples long.
        const auto count = (int) std::min<size_t> (256, tone.size() - start);
        used.processSamples (tone.data() + start, count);
        fresh.processSamples (tone.data() + start, count);

        // Equal frame counts after every run show that the hop position restarted as well as the
        // scores.
        ASSERT_EQ (used.getNumFramesAnalysed(), fresh.getNumFramesAnalysed());
        ASSERT_EQ (used.getLatestResult().frequency, fresh.getLatestResult().frequency) << start;
        ASSERT_EQ (used.getLatestResult().confidence, fresh.getLatestResult().confidence) << start;
    }
}

//==============================================================================
TEST (PitchTrackerScheduler, FramesPerRunInSteadyState)
{
    struct Case
    {
        int blockSize;
        int runLength;
        std::vector<int> framesPerRun; // repeating pattern, once the ring holds enough history
    };

    // 48 kHz: H = 480, W = 1921. The remainder of every run that makes a frame due is dropped.
    const Case cases[] = {
        { 512, 512, { 1 } },
        { 512, 480, { 1 } },
        { 512, 479, { 0, 1 } },
        { 512, 100, { 0, 0, 0, 0, 1 } },
        { 512, 250, { 0, 1 } },
        { 1024, 960, { 2 } },
        { 1024, 1000, { 2 } },
        { 2048, 1500, { 3 } },
    };

    for (const auto& c : cases)
    {
        PitchTracker tracker (makeProcessorConfig (48000.0f, c.blockSize));
        const auto signal = makeSine (330.0, 48000.0, 40 * 2048);

        // History first, in runs that end with nothing pending.
        tracker.processSamples (signal.data(), 2400);
        size_t position = 2400;

        // Each pattern is checked three times, showing it really repeats.
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            for (size_t i = 0; i < c.framesPerRun.size(); ++i)
            {
                const auto before = tracker.getNumFramesAnalysed();
                tracker.processSamples (signal.data() + position, c.runLength);
                position += (size_t) c.runLength;
                EXPECT_EQ (tracker.getNumFramesAnalysed() - before, c.framesPerRun[i])
                    << "block " << c.blockSize << ", runs of " << c.runLength << ", run " << i;
            }
        }
    }
}

TEST (PitchTrackerScheduler, AfterResetFramesWaitForAFullFrameOfHistory)
{
    PitchTracker tracker (makeProcessorConfig (48000.0f, 512));
    const auto signal = makeSine (330.0, 48000.0, 20000);
    feed (tracker, signal, 512);
    tracker.reset();

    // The ring holds 512, 1024, 1536 and then 2048 samples: only the fourth run has W = 1921.
    const int expectedTotals[] = { 0, 0, 0, 1, 2, 3 };

    for (size_t run = 0; run < 6; ++run)
    {
        tracker.processSamples (signal.data() + run * 512, 512);
        EXPECT_EQ (tracker.getNumFramesAnalysed(), expectedTotals[run]) << "run " << run;
        // The confidence becomes positive only once a frame has been analysed, so before that the
        // cleared state shows through.
        EXPECT_EQ (tracker.getLatestResult().confidence > 0.0f, expectedTotals[run] > 0) << "run " << run;
    }
}

TEST (PitchTrackerScheduler, RunsOfSeveralBlocksAnalyseTheFramesThatHaveHistory)
{
    // The ring holds blockSize + W + H = 512 + 1921 + 480 = 2913 samples. A frame ending e
    // samples before the newest one needs e + 1921 of them: e = 0, 480 and 960 fit, 1440 does not.
    struct Case
    {
        int runLength;
        int expectedFrames;
    };

    const Case cases[] = {
        { 2048, 3 }, // four blocks: four frames due, the oldest lacks history
        { 1920, 3 },
        { 3072, 3 },
        { 20000, 3 }, // longer than the ring
    };

    for (const auto& c : cases)
    {
        PitchTracker tracker (makeProcessorConfig (48000.0f, 512));
        const auto warmUp = makeSine (330.0, 48000.0, 4096);
        // 4096 samples fill the 2913-sample ring, so the run below starts from full history.
        feed (tracker, warmUp, 512);

        const auto run = makeSine (587.33, 48000.0, c.runLength);
        const auto before = tracker.getNumFramesAnalysed();
        tracker.processSamples (run.data(), c.runLength);
        EXPECT_EQ (tracker.getNumFramesAnalysed() - before, c.expectedFrames) << c.runLength;
    }
}

TEST (PitchTrackerScheduler, TrackingContinuesWhenEveryRunHoldsFourBlocks)
{
    // A worker that has fallen behind drains four blocks at a time; the pitch must keep moving.
    PitchTracker tracker (makeProcessorConfig (48000.0f, 512));
    // 48000 = 23 * 2048 + 896, so each feed ends with a shorter run.
    feed (tracker, makeSine (220.0, 48000.0, 48000), 2048);
    // Checks the first pitch before the switch, so the second check shows a real change.
    EXPECT_NEAR (pitch_test::centsBetween (tracker.getLatestResult().frequency, 220.0), -5.0, 6.0);

    feed (tracker, makeSine (261.63, 48000.0, 48000), 2048);
    EXPECT_NEAR (pitch_test::centsBetween (tracker.getLatestResult().frequency, 261.63), -5.0, 6.0);
}

//==============================================================================
TEST (PitchTracker, InvalidConfigurationsReportZeroForEveryFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        std::string name;
        std::function<void (PitchAnalysisConfig&)> change;
    };

    // Each case changes one field of an otherwise working configuration.
    const Case cases[] = {
        { "rate zero", [] (auto& c)
          { c.sampleRate = 0.0f; } },
        { "negative rate", [] (auto& c)
          { c.sampleRate = -48000.0f; } },
        { "NaN rate", [nan] (auto& c)
          { c.sampleRate = nan; } },
        { "infinite rate", [inf] (auto& c)
          { c.sampleRate = inf; } },
        { "rate below the minimum frequency", [] (auto& c)
          { c.sampleRate = 30.0f; } },
        { "zero minimum frequency", [] (auto& c)
          { c.minFrequency = 0.0f; } },
        { "negative minimum frequency", [] (auto& c)
          { c.minFrequency = -50.0f; } },
        { "maximum below minimum", [] (auto& c)
          { c.maxFrequency = 40.0f; } },
        { "NaN maximum", [nan] (auto& c)
          { c.maxFrequency = nan; } },
        { "NaN hop", [nan] (auto& c)
          { c.hopMs = nan; } },
        { "infinite hop", [inf] (auto& c)
          { c.hopMs = inf; } },
        { "NaN transition", [nan] (auto& c)
          { c.transitionSemitones = nan; } },
        { "negative transition", [] (auto& c)
          { c.transitionSemitones = -1.0f; } },
        { "prior mean zero", [] (auto& c)
          { c.thresholdPriorMean = 0.0f; } },
        { "prior mean above one", [] (auto& c)
          { c.thresholdPriorMean = 1.5f; } },
        { "stay probability above one", [] (auto& c)
          { c.voicedStayProbability = 1.5f; } },
        { "NaN stay probability", [nan] (auto& c)
          { c.unvoicedStayProbability = nan; } },
        { "huge block size", [] (auto& c)
          { c.blockSize = std::numeric_limits<int>::max(); } },
    };

    // One second of a tone that a valid tracker would report.
    const auto tone = makeSine (300.0, 48000.0, 48000);
    const std::vector<float> observation (2000, 0.5f);

    for (const auto& c : cases)
    {
        auto config = makeProcessorConfig (48000.0f);
        c.change (config);
        PitchTracker tracker (config);

        // Every run, not only the last, must report zero frequency and zero confidence.
        for (size_t start = 0; start < tone.size(); start += 512)
        {
            tracker.processSamples (tone.data() + start, (int) std::min<size_t> (512, tone.size() - start));
            ASSERT_EQ (tracker.getLatestResult().frequency, 0.0f) << c.name;
            ASSERT_EQ (tracker.getLatestResult().confidence, 0.0f) << c.name;
        }

        // Calls these directly, so an invalid configuration is shown to be handled there too, not
        // only in processSamples.
        tracker.updateHmm (observation.data(), 0.9f);
        tracker.analyseFrame();
        EXPECT_EQ (tracker.getLatestResult().frequency, 0.0f) << c.name;
        EXPECT_EQ (tracker.getLatestResult().confidence, 0.0f) << c.name;
    }
}

TEST (PitchTracker, SmallButValidConfigurationsStayInBounds)
{
    // Degenerate ranges the processor never produces: frames of three samples, negative block
    // sizes, hops shorter than a sample. They must run without touching memory they do not own.
    struct Case
    {
        std::string name;
        float sampleRate, minFrequency, maxFrequency, hopMs;
        int blockSize;
    };

    const Case cases[] = {
        { "rate equal to the minimum frequency", 50.0f, 50.0f, 2000.0f, 10.0f, 512 },
        { "maximum above the rate", 1000.0f, 50.0f, 2000.0f, 10.0f, 64 },
        { "negative block size", 8000.0f, 50.0f, 2000.0f, 10.0f, -100 },
        { "hop below one sample", 8000.0f, 50.0f, 2000.0f, 0.01f, 0 },
        { "negative hop", 8000.0f, 50.0f, 2000.0f, -5.0f, 16 },
        { "minimum equals maximum", 8000.0f, 300.0f, 300.0f, 10.0f, 64 },
    };

    for (const auto& c : cases)
    {
        auto config = makeProcessorConfig (c.sampleRate, c.blockSize);
        config.minFrequency = c.minFrequency;
        config.maxFrequency = c.maxFrequency;
        config.hopMs = c.hopMs;
        PitchTracker tracker (config);

        // A tone at a tenth of the rate, for example 800 Hz at 8 kHz or 5 Hz at 50 Hz.
        const auto tone = makeSine (0.1 * c.sampleRate, c.sampleRate, 3000);
        // Runs of 7 and then 700 samples, smaller and larger than any hop these configurations
        // give.
        feed (tracker, tone, 7);
        feed (tracker, tone, 700);

        const auto latest = tracker.getLatestResult();
        // Only range checks: with such settings no particular pitch is expected.
        EXPECT_TRUE (std::isfinite (latest.frequency) && latest.frequency >= 0.0f) << c.name;
        EXPECT_TRUE (latest.confidence >= 0.0f && latest.confidence <= 1.0f) << c.name;
        // The tracker must still analyse frames rather than refuse these configurations.
        EXPECT_GT (tracker.getNumFramesAnalysed(), 0) << c.name;
    }
}

TEST (PitchTracker, NonFiniteSamplesMakeTheirFramesUnvoiced)
{
    PitchTracker tracker (makeProcessorConfig (48000.0f));
    feed (tracker, makeSine (310.0, 48000.0, 48000), 480);
    ASSERT_GT (tracker.getLatestResult().frequency, 0.0f);

    // One NaN and one infinity: every frame that holds either of them is unvoiced.
    auto tone = makeSine (310.0, 48000.0, 9600);
    tone[100] = std::numeric_limits<float>::quiet_NaN();
    tone[1500] = std::numeric_limits<float>::infinity();

    // Frames ending at sample 480 k hold a bad sample while they start at or before 1500.
    for (size_t start = 0; start < tone.size(); start += 480)
    {
        tracker.processSamples (tone.data() + start, 480);
        const auto end = (int) start + 479;
        // The frame spans end - 1920 to end. For example, the frame ending at 3359 starts at 1439
        // and holds the infinity, while the one ending at 3839 starts at 1919 and holds neither
        // bad sample.
        const bool holdsBadSample = end >= 100 && end - 1920 <= 1500;
        const auto latest = tracker.getLatestResult();

        ASSERT_TRUE (std::isfinite (latest.confidence)) << end;

        if (holdsBadSample)
        {
            EXPECT_EQ (latest.frequency, 0.0f) << end;
            // Unvoiced frames may keep a small confidence, but under 1 %.
            EXPECT_LT (latest.confidence, 0.01f) << end;
        }
    }

    // Once the bad samples have left the ring, the tone is tracked again.
    feed (tracker, makeSine (310.0, 48000.0, 24000), 480);
    EXPECT_NEAR (pitch_test::centsBetween (tracker.getLatestResult().frequency, 310.0), -5.0, 6.0);
}

TEST (PitchTracker, ProcessingAllocatesNothing)
{
    PitchTracker tracker (makeProcessorConfig (48000.0f));
    const auto tone = makeSine (300.0, 48000.0, 48000);
    const std::vector<float> observation (640, 0.001f);

    // Created after the tracker and the test signals, so only the processing calls below are
    // counted.
    testing_support::ScopedAllocationCounter counter;
    feed (tracker, tone, 512);
    feed (tracker, tone, 2048);
    tracker.updateHmm (observation.data(), 0.64f);
    tracker.analyseFrame();
    tracker.reset();
    // Runs of 100 after the reset also cover the path where several runs add up to one hop.
    feed (tracker, tone, 100);
    EXPECT_GT (tracker.getNumFramesAnalysed(), 0);
    EXPECT_EQ (counter.getCount(), 0u);
}
