/*
 * Computes the YIN difference for every lag with the widest kernel available. An AVX pass takes
 * blocks of 32 lags, then an SSE2 pass takes blocks of 16 from where the AVX pass stopped, and a
 * scalar loop finishes the remaining lags. Each block keeps one running sum per lag, spread over
 * four registers, and subtracts every load of frame[lag + j ...] from a broadcast frame[j]. Every
 * lag's sum therefore still adds its terms in ascending j.
 */
#include "dsp/YinDifference.h"

#include <juce_core/juce_core.h>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <immintrin.h>
// SSE2 is assumed on any x64 target. The AVX kernel is compiled wherever the compiler accepts the
// intrinsics, and isAvailable still checks the processor before it runs.
#define NORTAVEL_YIN_HAS_SSE2 1
#if defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER)
#define NORTAVEL_YIN_HAS_AVX 1
#endif
#endif

#ifndef NORTAVEL_YIN_HAS_SSE2
#define NORTAVEL_YIN_HAS_SSE2 0
#endif

#ifndef NORTAVEL_YIN_HAS_AVX
#define NORTAVEL_YIN_HAS_AVX 0
#endif

// GCC and Clang compile AVX code only inside functions marked for it; the caller checks the
// processor first. MSVC accepts the intrinsics anywhere.
#if NORTAVEL_YIN_HAS_AVX && (defined(__GNUC__) || defined(__clang__))
#define NORTAVEL_YIN_AVX_FUNCTION __attribute__ ((target ("avx")))
#else
#define NORTAVEL_YIN_AVX_FUNCTION
#endif

namespace
{
// Lags from firstLag onwards, one at a time.
void computeScalar (const float* frame, int numTerms, int firstLag, int maxLag, float* difference) noexcept
{
    for (int lag = firstLag; lag <= maxLag; ++lag)
    {
        auto sum = 0.0f;
        const auto* shifted = frame + lag;

        for (int j = 0; j < numTerms; ++j)
        {
            const auto d = frame[j] - shifted[j];
            sum += d * d;
        }

        difference[lag] = sum;
    }
}

#if NORTAVEL_YIN_HAS_SSE2
// Sixteen lags per block; returns the first lag it did not compute.
int computeSse2Blocks (const float* frame, int numTerms, int firstLag, int maxLag, float* difference) noexcept
{
    constexpr int lagsPerBlock = 16;
    auto lag = firstLag;

    // A block runs only if its last lag, lag + 15, is within maxLag. With firstLag 1 and maxLag
    // 40, blocks cover lags 1 to 16 and 17 to 32, and 33 is returned for the next kernel.
    for (; lag + lagsPerBlock - 1 <= maxLag; lag += lagsPerBlock)
    {
        auto sum0 = _mm_setzero_ps();
        auto sum1 = _mm_setzero_ps();
        auto sum2 = _mm_setzero_ps();
        auto sum3 = _mm_setzero_ps();
        const auto* shifted = frame + lag;

        for (int j = 0; j < numTerms; ++j)
        {
            // All lanes share frame[j], and lane n of the load at offset m holds frame[lag + m + n
            // + j], so that lane accumulates lag + m + n.
            const auto current = _mm_set1_ps (frame[j]);
            const auto* later = shifted + j;
            const auto d0 = _mm_sub_ps (current, _mm_loadu_ps (later));
            const auto d1 = _mm_sub_ps (current, _mm_loadu_ps (later + 4));
            const auto d2 = _mm_sub_ps (current, _mm_loadu_ps (later + 8));
            const auto d3 = _mm_sub_ps (current, _mm_loadu_ps (later + 12));
            sum0 = _mm_add_ps (sum0, _mm_mul_ps (d0, d0));
            sum1 = _mm_add_ps (sum1, _mm_mul_ps (d1, d1));
            sum2 = _mm_add_ps (sum2, _mm_mul_ps (d2, d2));
            sum3 = _mm_add_ps (sum3, _mm_mul_ps (d3, d3));
        }

        _mm_storeu_ps (difference + lag, sum0);
        _mm_storeu_ps (difference + lag + 4, sum1);
        _mm_storeu_ps (difference + lag + 8, sum2);
        _mm_storeu_ps (difference + lag + 12, sum3);
    }

    return lag;
}
#endif

#if NORTAVEL_YIN_HAS_AVX
// Thirty-two lags per block; returns the first lag it did not compute. AVX without FMA, so
// the multiply and the add round separately as in the plain loop.
NORTAVEL_YIN_AVX_FUNCTION int computeAvxBlocks (const float* frame, int numTerms, int firstLag, int maxLag, float* difference) noexcept
{
    constexpr int lagsPerBlock = 32;
    auto lag = firstLag;

    // With firstLag 1 and maxLag 100, blocks cover lags 1 to 32, 33 to 64 and 65 to 96, returning
    // 97. The SSE2 pass then finds 97 + 15 > 100, so the scalar loop does lags 97 to 100.
    for (; lag + lagsPerBlock - 1 <= maxLag; lag += lagsPerBlock)
    {
        auto sum0 = _mm256_setzero_ps();
        auto sum1 = _mm256_setzero_ps();
        auto sum2 = _mm256_setzero_ps();
        auto sum3 = _mm256_setzero_ps();
        const auto* shifted = frame + lag;

        for (int j = 0; j < numTerms; ++j)
        {
            const auto current = _mm256_broadcast_ss (frame + j);
            const auto* later = shifted + j;
            const auto d0 = _mm256_sub_ps (current, _mm256_loadu_ps (later));
            const auto d1 = _mm256_sub_ps (current, _mm256_loadu_ps (later + 8));
            const auto d2 = _mm256_sub_ps (current, _mm256_loadu_ps (later + 16));
            const auto d3 = _mm256_sub_ps (current, _mm256_loadu_ps (later + 24));
            sum0 = _mm256_add_ps (sum0, _mm256_mul_ps (d0, d0));
            sum1 = _mm256_add_ps (sum1, _mm256_mul_ps (d1, d1));
            sum2 = _mm256_add_ps (sum2, _mm256_mul_ps (d2, d2));
            sum3 = _mm256_add_ps (sum3, _mm256_mul_ps (d3, d3));
        }

        _mm256_storeu_ps (difference + lag, sum0);
        _mm256_storeu_ps (difference + lag + 8, sum1);
        _mm256_storeu_ps (difference + lag + 16, sum2);
        _mm256_storeu_ps (difference + lag + 24, sum3);
    }

    return lag;
}
#endif
} // namespace

bool YinDifference::isAvailable (Kernel kernel) noexcept
{
    switch (kernel)
    {
        case Kernel::scalar:
            return true;
        case Kernel::sse2:
            return NORTAVEL_YIN_HAS_SSE2 != 0;
        case Kernel::avx:
            // This is also checked at run time, because a build that contains the AVX kernel may
            // run on a processor without AVX.
            return NORTAVEL_YIN_HAS_AVX != 0 && juce::SystemStats::hasAVX();
    }

    // Reached only for a value outside the three enumerators.
    return false;
}

YinDifference::Kernel YinDifference::bestKernel() noexcept
{
    if (isAvailable (Kernel::avx))
        return Kernel::avx;

    if (isAvailable (Kernel::sse2))
        return Kernel::sse2;

    return Kernel::scalar;
}

void YinDifference::compute (Kernel kernel, const float* frame, int numTerms, int maxLag, float* difference) noexcept
{
    if (maxLag < 0)
        return;

    // Lag zero compares the frame with itself, so its sum is zero without any work.
    difference[0] = 0.0f;
    auto lag = 1;

#if NORTAVEL_YIN_HAS_AVX
    // An AVX request on a processor without AVX skips this pass, and its lags go to SSE2 or to the
    // scalar loop.
    if (kernel == Kernel::avx && isAvailable (Kernel::avx))
        lag = computeAvxBlocks (frame, numTerms, lag, maxLag, difference);
#endif

#if NORTAVEL_YIN_HAS_SSE2
    // Any request other than scalar also takes the SSE2 pass, which covers the lags left after the
    // AVX blocks, or every lag when AVX did not run.
    if (kernel != Kernel::scalar)
        lag = computeSse2Blocks (frame, numTerms, lag, maxLag, difference);
#endif

    // Keeps kernel used in builds where neither vector kernel is compiled.
    juce::ignoreUnused (kernel);
    computeScalar (frame, numTerms, lag, maxLag, difference);
}
