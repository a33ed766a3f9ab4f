// Make-up gain for the processed signal: the gain that makes the dry/wet blend as loud
// as the dry signal, judged on the combined response of every cut the harmonic EQ and
// the resonance suppressor currently apply, at 24 log-spaced frequencies weighted 20 / f.
#pragma once

#include "dsp/HarmonicEq.h"
#include "dsp/ResonanceSuppressor.h"

#include <complex>

namespace LoudnessCompensation
{
// One second-order section normalised by a0:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

constexpr int numCompensationPoints = 24;

// The evaluation points for one sample rate: each point's weight and the real and
// imaginary parts of its unit delays e^(-jw) and e^(-2jw). They depend on the rate alone,
// so a caller that evaluates every block keeps them and works them out again only when
// the rate changes.
struct FrequencyGrid
{
    double sampleRate = 0.0;
    double weights[numCompensationPoints] {};
    double delay1Re[numCompensationPoints] {}, delay1Im[numCompensationPoints] {};
    double delay2Re[numCompensationPoints] {}, delay2Im[numCompensationPoints] {};
};

FrequencyGrid makeFrequencyGrid (double sampleRate) noexcept;

// The standard peaking section; the gain goes through decibels-to-gain in single
// precision (0 at or below -100 dB), frequency and Q are floored at 2 Hz and 1e-6.
BiquadCoefficients makePeakCoefficients (double sampleRate, double frequency, double q, float gainDb) noexcept;

// The section's response at one frequency; a degenerate denominator counts as flat.
std::complex<double> responseAt (const BiquadCoefficients& coefficients, double sampleRate, double frequency) noexcept;

// Compensation in dB, within -24..+24, for a mix of 0..1. Reads the modules' current
// settings and gains and changes nothing; never allocates.
float computeGainDb (const HarmonicEq& harmonicEq, const ResonanceSuppressor& suppressor, double sampleRate, float mix) noexcept;

// The same, on points made for the rate beforehand.
float computeGainDb (const HarmonicEq& harmonicEq, const ResonanceSuppressor& suppressor, const FrequencyGrid& grid, float mix) noexcept;
} // namespace LoudnessCompensation
