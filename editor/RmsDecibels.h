// The RMS level of a run of samples in dB, floored at -100 dB; -100 when a sample is
// not finite.
#pragma once

float rmsDecibels (const float* samples, int count) noexcept;
