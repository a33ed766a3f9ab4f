// The pitch tracker's published result.
#pragma once

struct PitchResult
{
    float frequency = 0.0f;  // Hz; 0 when the frame is unvoiced or gated
    float confidence = 0.0f; // probability of the best tracker state, 0 ... 1
};
