// Every difference kernel must give exactly the plain ascending sum for every lag.
#include "dsp/YinDifference.h"

#include "PitchTrackerTestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Reference result: for each lag from 1 to maxLag it sums (frame[j] - frame[j + lag])^2 over j = 0
// .. numTerms - 1 in ascending order in one float accumulator. The frame must hold numTerms +
// maxLag samples.
std::vector<float> plainDifference (const std::vector<float>& frame, int numTerms, int maxLag)
{
    // maxLag + 1 entries, so a lag indexes its own slot. Slot 0 stays 0.0f, and the kernels are
    // compared against that zero too.
    std::vector<float> d ((size_t) maxLag + 1, 0.0f);

    for (int lag = 1; lag <= maxLag; ++lag)
    {
        float sum = 0.0f;

        for (int j = 0; j < numTerms; ++j)
        {
            const float diff = frame[(size_t) j] - frame[(size_t) (j + lag)];
            // A float accumulator added to in index order fixes the rounding. The exact comparison
            // below requires every kernel to round the same way.
            sum += diff * diff;
        }

        d[(size_t) lag] = sum;
    }

    return d;
}
} // namespace

// Runs each kernel the CPU supports over noise, sines, tiny, huge and constant frames, and lag
// counts just below, at and above 16 and 32. Each result must be bit-identical to plainDifference.
TEST (YinDifference, EveryKernelEqualsThePlainSum)
{
    struct Case
    {
        std::string name;
        std::vector<float> frame;
        int maxLag;
    };

    // Takes the vector by value and returns the scaled copy, so the tiny- and huge-value frames
    // can be built inside the case list.
    auto scaled = [] (std::vector<float> v, float factor)
    {
        for (auto& x : v)
            x *= factor;
        return v;
    };

    // Lag counts around the block sizes (16 and 32) exercise every tail.
    const std::vector<Case> cases = {
        { "noise, 960 lags", pitch_test::makeWhiteNoise (1921, 0.3, 3), 960 },
        { "sine, 882 lags", pitch_test::makeSine (441.0, 44100.0, 1765), 882 },
        { "sine, 640 lags", pitch_test::makeSine (1900.0, 32000.0, 1281), 640 },
        { "tiny values", scaled (pitch_test::makeWhiteNoise (300, 1.0, 4), 1.0e-20f), 149 },
        { "large values", scaled (pitch_test::makeWhiteNoise (300, 1.0, 5), 1.0e15f), 149 },
        { "constant", std::vector<float> (200, 0.7f), 99 },
        { "no lags", pitch_test::makeWhiteNoise (10, 1.0, 6), 0 },
        { "one lag", pitch_test::makeWhiteNoise (10, 1.0, 7), 1 },
        { "15 lags", pitch_test::makeWhiteNoise (40, 1.0, 8), 15 },
        { "16 lags", pitch_test::makeWhiteNoise (40, 1.0, 9), 16 },
        { "17 lags", pitch_test::makeWhiteNoise (40, 1.0, 10), 17 },
        { "31 lags", pitch_test::makeWhiteNoise (70, 1.0, 11), 31 },
        { "32 lags", pitch_test::makeWhiteNoise (70, 1.0, 12), 32 },
        { "33 lags", pitch_test::makeWhiteNoise (70, 1.0, 13), 33 },
        { "49 lags, one term", pitch_test::makeWhiteNoise (50, 1.0, 14), 49 },
    };

    int kernelsRun = 0;

    // Kernels this CPU cannot run are skipped. kernelsRun proves that at least one of them was
    // checked.
    for (const auto kernel : { YinDifference::Kernel::scalar, YinDifference::Kernel::sse2, YinDifference::Kernel::avx })
    {
        if (! YinDifference::isAvailable (kernel))
            continue;

        ++kernelsRun;

        for (const auto& c : cases)
        {
            // Whatever follows the lags becomes terms. For "sine, 882 lags" that is 1765 - 882 =
            // 883 terms. For "49 lags, one term" it is 50 - 49 = 1. For "no lags" it is all 10
            // samples, with only lag 0 checked.
            const auto numTerms = (int) c.frame.size() - c.maxLag;
            const auto expected = plainDifference (c.frame, numTerms, c.maxLag);

            // One guard value past the end shows a kernel that writes beyond maxLag.
            std::vector<float> actual ((size_t) c.maxLag + 2, -1.0f);
            YinDifference::compute (kernel, c.frame.data(), numTerms, c.maxLag, actual.data());

            // ASSERT_EQ has no tolerance, so any change in summation order or precision fails here
            // and stops the test.
            for (int lag = 0; lag <= c.maxLag; ++lag)
                ASSERT_EQ (actual[(size_t) lag], expected[(size_t) lag]) << c.name << ", kernel " << (int) kernel << ", lag " << lag;

            // actual holds maxLag + 2 values, all preset to -1, so its last element must still be
            // -1.
            EXPECT_EQ (actual.back(), -1.0f) << c.name;
        }
    }

    // bestKernel must name a kernel that isAvailable accepts, so its result can be passed to
    // compute directly.
    EXPECT_TRUE (YinDifference::isAvailable (YinDifference::bestKernel()));
    EXPECT_GE (kernelsRun, 1);
}
