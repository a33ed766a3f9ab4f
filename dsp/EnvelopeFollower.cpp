// Power envelope follower with separate attack and release.
#include "dsp/EnvelopeFollower.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// The rate is stored even when it is unusable; updateCoefficients then keeps the previous
// coefficients, so only a later valid rate changes them.
void EnvelopeFollower::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    updateCoefficients();
}

void EnvelopeFollower::setAttackMs (float ms) noexcept
{
    // The floor of 0.1 ms keeps the time constant in samples above zero for any positive rate.
    attackMs = std::max (ms, 0.1f);
    updateCoefficients();
}

void EnvelopeFollower::setReleaseMs (float ms) noexcept
{
    releaseMs = std::max (ms, 1.0f);
    updateCoefficients();
}

void EnvelopeFollower::updateCoefficients() noexcept
{
    // Written as a negated test so that a NaN rate also leaves the coefficients alone.
    if (! (sampleRate > 0.0))
        return;

    const auto rate = static_cast<float> (sampleRate);
    // One-pole coefficient for a time constant in samples: 5 ms at 48 kHz is 240 samples, giving 1
    // - exp(-1/240), about 0.0042, so the envelope covers about 63% of a step in 240 samples.
    attackCoef = 1.0f - std::exp (-1.0f / (attackMs * 0.001f * rate));
    releaseCoef = 1.0f - std::exp (-1.0f / (releaseMs * 0.001f * rate));
}

void EnvelopeFollower::reset() noexcept
{
    // Only the envelope is cleared, so a reset follower rises from silence with its existing times
    // and coefficients.
    envelope = 0.0f;
}

namespace
{
// Largest group advanced in one interleaved pass; processGroup's switch covers counts 1 to 5 and
// this one.
constexpr int maxInterleaved = 6;

template <std::size_t count>
void processInterleaved (EnvelopeFollower* const* followers, const float* const* inputs, int numSamples) noexcept
{
    float env[count], attack[count], release[count];
    const float* in[count];

    for (std::size_t k = 0; k < count; ++k)
    {
        env[k] = followers[k]->envelope;
        attack[k] = followers[k]->attackCoef;
        release[k] = followers[k]->releaseCoef;
        in[k] = inputs[k];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (std::size_t k = 0; k < count; ++k)
        {
            const auto power = in[k][i] * in[k][i];
            // Equal power counts as release, as in process().
            const auto coef = power > env[k] ? attack[k] : release[k];
            env[k] = env[k] + (power - env[k]) * coef;
        }
    }

    for (std::size_t k = 0; k < count; ++k)
        followers[k]->envelope = env[k];
}
} // namespace

float EnvelopeFollower::levelDbForEnvelope (float envelopeValue) noexcept
{
    // 1e-5 is -50 dB, so levels step straight from -50 dB to -100 dB; an envelope of 0.01 reports
    // -20 dB.
    return envelopeValue >= 1.0e-5f ? 10.0f * std::log10 (envelopeValue) : -100.0f;
}

void EnvelopeFollower::processGroup (EnvelopeFollower* const* followers,
                                     const float* const* inputs,
                                     float* levelsDb,
                                     int numFollowers,
                                     int numSamples) noexcept
{
    // Followers go in groups of six; 14 followers run as 6, 6 and 2.
    for (int first = 0; first < numFollowers; first += maxInterleaved)
    {
        const auto count = std::min (maxInterleaved, numFollowers - first);
        auto* const* group = followers + first;
        const auto* const* groupInputs = inputs + first;

        switch (count)
        {
            case 1:
                processInterleaved<1> (group, groupInputs, numSamples);
                break;
            case 2:
                processInterleaved<2> (group, groupInputs, numSamples);
                break;
            case 3:
                processInterleaved<3> (group, groupInputs, numSamples);
                break;
            case 4:
                processInterleaved<4> (group, groupInputs, numSamples);
                break;
            case 5:
                processInterleaved<5> (group, groupInputs, numSamples);
                break;
            default:
                processInterleaved<maxInterleaved> (group, groupInputs, numSamples);
                break;
        }
    }

    // Levels are read only after every group has finished its samples.
    for (int k = 0; k < numFollowers; ++k)
        levelsDb[k] = levelDbForEnvelope (followers[k]->envelope);
}

float EnvelopeFollower::process (const float* samples, int numSamples) noexcept
{
    // A local copy lets the compiler keep the envelope in a register; the result is
    // the same as storing it after every sample.
    auto env = envelope;
    const auto attack = attackCoef;
    const auto release = releaseCoef;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto power = samples[i] * samples[i];
        const auto coef = power > env ? attack : release;
        env = env + (power - env) * coef;
    }

    envelope = env;
    return levelDbForEnvelope (envelope);
}
