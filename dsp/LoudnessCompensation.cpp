// Weighted-power make-up gain from the combined response of the active cuts.
#include "dsp/LoudnessCompensation.h"

#include <algorithm>
#include <cmath>

namespace LoudnessCompensation
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Converts in single precision through JUCE, so -100 dB and below give 0; both designers floor the
// result before taking its square root.
double decibelsToGain (float gainDb) noexcept
{
    return static_cast<double> (juce::Decibels::decibelsToGain (gainDb));
}

// e^(-jw) and e^(-2jw) at one frequency: the same for every section evaluated there.
struct UnitDelays
{
    std::complex<double> z1, z2;
};

// Example: at f = fs / 4, omega = pi / 2, so z1 = -j and z2 = -1.
UnitDelays makeUnitDelays (double sampleRate, double frequency) noexcept
{
    const auto omega = twoPi * frequency / sampleRate;
    return { std::exp (std::complex<double> (0.0, -omega)), std::exp (std::complex<double> (0.0, -2.0 * omega)) };
}

std::complex<double> evaluate (const BiquadCoefficients& c, const UnitDelays& delays) noexcept
{
    const auto denominator = 1.0 + c.a1 * delays.z1 + c.a2 * delays.z2;

    // std::norm is the squared magnitude, so this treats |D| below 1e-10 as degenerate and returns
    // unity rather than dividing by almost nothing.
    if (std::norm (denominator) < 1.0e-20)
        return { 1.0, 0.0 };

    const auto numerator = c.b0 + c.b1 * delays.z1 + c.b2 * delays.z2;
    return numerator / denominator;
}

// a is the square root of the linear gain (at least 1e-6 after the floor), and beta = 2 sqrt(a)
// alpha with alpha = sin(omega) / (2Q); every coefficient is divided by a0 to fit
// BiquadCoefficients.
BiquadCoefficients makeLowShelfCoefficients (double sampleRate, double frequency, double q, float gainDb) noexcept
{
    const auto f = std::max (frequency, 2.0);
    const auto qToUse = std::max (q, 1.0e-6);
    const auto a = std::sqrt (std::max (decibelsToGain (gainDb), 1.0e-12));
    const auto omega = twoPi * f / sampleRate;
    const auto cosOmega = std::cos (omega);
    const auto beta = std::sin (omega) * std::sqrt (a) / qToUse;
    const auto a0 = (a + 1.0) + (a - 1.0) * cosOmega + beta;

    BiquadCoefficients c;
    c.b0 = a * ((a + 1.0) - (a - 1.0) * cosOmega + beta) / a0;
    c.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cosOmega) / a0;
    c.b2 = a * ((a + 1.0) - (a - 1.0) * cosOmega - beta) / a0;
    c.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cosOmega) / a0;
    c.a2 = ((a + 1.0) + (a - 1.0) * cosOmega - beta) / a0;
    return c;
}

// Sections that cut by 0.001 dB or less, or sit at 0 Hz or above the limit, are left out.
bool contributes (float frequency, float gainDb, float limit) noexcept
{
    return frequency > 0.0f && frequency <= limit && std::abs (gainDb) > 0.001f;
}
} // namespace

BiquadCoefficients makePeakCoefficients (double sampleRate, double frequency, double q, float gainDb) noexcept
{
    const auto f = std::max (frequency, 2.0);
    const auto qToUse = std::max (q, 1.0e-6);
    const auto a = std::sqrt (std::max (decibelsToGain (gainDb), 1.0e-12));
    const auto omega = twoPi * f / sampleRate;
    // a1 equals b1 because numerator and denominator share the cosine term; with a = 10^(gainDb /
    // 40), the response at the centre frequency is a^2, the requested linear gain (-6 dB gives a
    // of about 0.708).
    const auto alpha = std::sin (omega) * 0.5 / qToUse;
    const auto a0 = 1.0 + alpha / a;

    BiquadCoefficients c;
    c.b0 = (1.0 + alpha * a) / a0;
    c.b1 = -2.0 * std::cos (omega) / a0;
    c.b2 = (1.0 - alpha * a) / a0;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / a) / a0;
    return c;
}

std::complex<double> responseAt (const BiquadCoefficients& coefficients, double sampleRate, double frequency) noexcept
{
    return evaluate (coefficients, makeUnitDelays (sampleRate, frequency));
}

// Points run geometrically from 20 Hz to top, since 0.04347826 is 1/23 and point 23 lands on 20 x
// ratio; at 44100 Hz, top is 19845 Hz. Each weight is 20 / f, 1 at 20 Hz and about 0.001 at the
// top.
FrequencyGrid makeFrequencyGrid (double sampleRate) noexcept
{
    const auto limit = 0.45f * static_cast<float> (sampleRate);
    // Top is 0.45 x rate, capped at 20 kHz and never below 20 Hz, so the ratio is at least 1.
    const auto top = std::max (std::min (limit, 20000.0f), 20.0f);
    const auto ratio = top * 0.05f;

    FrequencyGrid grid;
    grid.sampleRate = sampleRate;

    for (int i = 0; i < numCompensationPoints; ++i)
    {
        const auto frequency = 20.0f * std::pow (ratio, static_cast<float> (i) * 0.04347826f);
        const auto delays = makeUnitDelays (sampleRate, static_cast<double> (frequency));
        grid.delay1Re[i] = delays.z1.real();
        grid.delay1Im[i] = delays.z1.imag();
        grid.delay2Re[i] = delays.z2.real();
        grid.delay2Im[i] = delays.z2.imag();
        grid.weights[i] = static_cast<double> (20.0f / frequency);
    }

    return grid;
}

float computeGainDb (const HarmonicEq& harmonicEq, const ResonanceSuppressor& suppressor, double sampleRate, float mix) noexcept
{
    // Builds the grid on every call; the grid overload avoids that.
    return computeGainDb (harmonicEq, suppressor, makeFrequencyGrid (sampleRate), mix);
}

float computeGainDb (const HarmonicEq& harmonicEq, const ResonanceSuppressor& suppressor, const FrequencyGrid& grid, float mix) noexcept
{
    const auto sampleRate = grid.sampleRate;
    const auto limit = 0.45f * static_cast<float> (sampleRate);
    // Example: harmonic 10 on a 200 Hz fundamental puts the shelf at 2000 Hz.
    const auto shelfHz = static_cast<float> (harmonicEq.shelfHarmonic) * harmonicEq.fundamentalFrequency;

    // Each section is designed once and multiplied into every point. The numerators N and
    // denominators D of the sections are multiplied up apart, in real arithmetic over all
    // points at once, so H = N / D needs no complex division: Re H = Re (N conj D) / |D|^2
    // and |H|^2 = |N|^2 / |D|^2.
    constexpr auto numPoints = static_cast<std::size_t> (numCompensationPoints);
    // Stack arrays keep the evaluation free of allocation.
    double numRe[numPoints], numIm[numPoints], denRe[numPoints], denIm[numPoints];

    for (std::size_t i = 0; i < numPoints; ++i)
    {
        // Every point starts as H = 1 / 1, a flat response.
        numRe[i] = denRe[i] = 1.0;
        numIm[i] = denIm[i] = 0.0;
    }

    // Plain loops without branches, so that the compiler runs them over several points at once.
    const auto multiplyIn = [&] (const BiquadCoefficients& c)
    {
        double nRe[numPoints], nIm[numPoints], dRe[numPoints], dIm[numPoints], dNorm[numPoints];

        for (std::size_t i = 0; i < numPoints; ++i)
        {
            dRe[i] = 1.0 + c.a1 * grid.delay1Re[i] + c.a2 * grid.delay2Re[i];
            dIm[i] = c.a1 * grid.delay1Im[i] + c.a2 * grid.delay2Im[i];
            nRe[i] = c.b0 + c.b1 * grid.delay1Re[i] + c.b2 * grid.delay2Re[i];
            nIm[i] = c.b1 * grid.delay1Im[i] + c.b2 * grid.delay2Im[i];
            dNorm[i] = dRe[i] * dRe[i] + dIm[i] * dIm[i];
        }

        // A degenerate section counts as flat at that point.
        for (std::size_t i = 0; i < numPoints; ++i)
        {
            // Matches evaluate: a point whose denominator vanishes contributes a factor of exactly
            // 1.
            if (dNorm[i] < 1.0e-20)
            {
                nRe[i] = dRe[i] = 1.0;
                nIm[i] = dIm[i] = 0.0;
            }
        }

        for (std::size_t i = 0; i < numPoints; ++i)
        {
            // The real part is held in a temporary because the imaginary update still needs the
            // old numRe.
            const auto productRe = numRe[i] * nRe[i] - numIm[i] * nIm[i];
            numIm[i] = numRe[i] * nIm[i] + numIm[i] * nRe[i];
            numRe[i] = productRe;

            const auto denominatorRe = denRe[i] * dRe[i] - denIm[i] * dIm[i];
            denIm[i] = denRe[i] * dIm[i] + denIm[i] * dRe[i];
            denRe[i] = denominatorRe;
        }
    };

    // The product does not depend on section order; bands use their own Q, while all suppressor
    // bands share suppressor.q.
    for (const auto& band : harmonicEq.bands)
        if (band.enabled && contributes (band.frequency, band.gainDb, limit))
            multiplyIn (makePeakCoefficients (sampleRate, band.frequency, band.q, band.gainDb));

    if (harmonicEq.shelfEnabled && contributes (shelfHz, harmonicEq.shelfGainDb, limit))
        multiplyIn (makeLowShelfCoefficients (sampleRate, shelfHz, harmonicEq.shelfQ, harmonicEq.shelfGainDb));

    for (const auto& band : suppressor.bands)
        if (contributes (band.frequency, band.gainDb, limit))
            multiplyIn (makePeakCoefficients (sampleRate, band.frequency, suppressor.q, band.gainDb));

    // s1 accumulates the weighted Re H and s2 the weighted |H|^2.
    double s1 = 0.0, s2 = 0.0, totalWeight = 0.0;

    for (std::size_t i = 0; i < numPoints; ++i)
    {
        const auto denominatorNorm = denRe[i] * denRe[i] + denIm[i] * denIm[i];
        const auto responseRe = (numRe[i] * denRe[i] + numIm[i] * denIm[i]) / denominatorNorm;
        const auto responseNorm = (numRe[i] * numRe[i] + numIm[i] * numIm[i]) / denominatorNorm;
        s1 += responseRe * grid.weights[i];
        s2 += responseNorm * grid.weights[i];
        totalWeight += grid.weights[i];
    }

    // A default-constructed grid has all weights at zero and lands here, returning 0 dB.
    if (! (totalWeight > 1.0e-12))
        return 0.0f;

    // The gain g that makes the weighted mean of |(1 - m) + m g H|^2 equal the weighted
    // mean of 1 solves a g^2 + b g + c = 0.
    const auto m = std::max (static_cast<double> (mix), 0.0);
    // Expanding gives (1 - m)^2 + 2m(1 - m) g Re H + m^2 g^2 |H|^2; summed with weights and set
    // equal to totalWeight, this yields these a, b and c. Example: m = 1 with a flat -6 dB cut
    // gives b = 0 and g = sqrt(W / s2), about 1.995, so +6 dB.
    const auto a = m * m * s2;
    const auto b = 2.0 * m * (1.0 - m) * s1;
    const auto c = ((1.0 - m) * (1.0 - m) - 1.0) * totalWeight;
    auto g = 1.0;

    if (a > 1.0e-12)
    {
        const auto d = b * b - 4.0 * a * c;

        if (d >= 0.0)
        {
            const auto r1 = (std::sqrt (d) - b) / (2.0 * a);
            const auto r2 = (-b - std::sqrt (d)) / (2.0 * a);
            const auto usable1 = std::isfinite (r1) && r1 > 0.0;
            const auto usable2 = std::isfinite (r2) && r2 > 0.0;

            // When both roots are positive, the one nearer unity gain is taken.
            if (usable1 && usable2)
                g = std::abs (r1 - 1.0) <= std::abs (r2 - 1.0) ? r1 : r2;
            else if (usable1)
                g = r1;
            else if (usable2)
                g = r2;
        }
    }
    else if (std::abs (b) > 1.0e-12)
    {
        // The quadratic term vanishes (m of 0 or no energy in H), leaving a linear equation; with
        // m = 0, b is 0 as well and g stays 1.
        g = -c / b;
    }

    // Any non-finite or non-positive result falls back to unity, which is 0 dB.
    if (! std::isfinite (g) || ! (g > 0.0))
        g = 1.0;

    // Converts the amplitude to dB and limits it to +/-24 dB, matching the header's range.
    return std::clamp (static_cast<float> (20.0 * std::log10 (g)), -24.0f, 24.0f);
}
} // namespace LoudnessCompensation
