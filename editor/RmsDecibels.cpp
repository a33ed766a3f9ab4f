#include "editor/RmsDecibels.h"

#include <algorithm>
#include <cmath>

float rmsDecibels (const float* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return -100.0f;

    // Summed in double so a long quiet run keeps its precision.
    double sumOfSquares = 0.0;
    for (int i = 0; i < count; ++i)
        sumOfSquares += (double) samples[i] * (double) samples[i];

    // A NaN or infinite sample has no level.
    if (! std::isfinite (sumOfSquares))
        return -100.0f;

    const auto rms = std::sqrt ((float) (sumOfSquares / (double) count));
    return rms > 0.0f ? std::max (20.0f * std::log10 (rms), -100.0f) : -100.0f;
}
