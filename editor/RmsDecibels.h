// The RMS level of a run of samples in dB, floored at -100 dB.
#pragma once

float rmsDecibels (const float* samples, int count) noexcept;
