// The YIN difference function d[lag] = sum over j < numTerms of (x[j] - x[j + lag])^2, for
// every lag from 0 to maxLag: the bulk of a pitch frame's cost. The vector kernels work on
// neighbouring lags side by side, so each lag's sum still runs over j in ascending order with
// a separate multiply and add, and every kernel gives exactly the plain loop's values.
#pragma once

class YinDifference
{
public:
    enum class Kernel
    {
        scalar,
        sse2,
        avx
    };

    // The fastest kernel that this build and this processor can run.
    static Kernel bestKernel() noexcept;
    static bool isAvailable (Kernel kernel) noexcept;

    // Needs frame[0 ... numTerms + maxLag - 1] and difference[0 ... maxLag]; an unavailable
    // kernel falls back to the scalar loop.
    static void compute (Kernel kernel, const float* frame, int numTerms, int maxLag, float* difference) noexcept;
};
