// Power envelope follower with separate attack and release; every dynamic stage
// of the chain measures its band and broadband levels with one.
#pragma once

class EnvelopeFollower
{
public:
    // Owners set rate, attack and release in this order; each setter recomputes both
    // coefficients, so the last call leaves them consistent with all three values.
    void setSampleRate (double rate) noexcept;
    void setAttackMs (float ms) noexcept;
    void setReleaseMs (float ms) noexcept;
    void updateCoefficients() noexcept;

    // Clears the envelope; times and coefficients stay.
    void reset() noexcept;

    // Advances the envelope over the samples and returns the power level in dB:
    // 10 log10 (envelope) from -50 dB up, -100 dB below that.
    float process (const float* samples, int numSamples) noexcept;

    // Advances several followers over the same number of samples, follower k over
    // inputs[k], and writes each level to levelsDb[k]. Every follower gets exactly the
    // arithmetic of process(); running them interleaved lets their per-sample dependency
    // chains overlap, which is where a follower spends its time.
    static void processGroup (EnvelopeFollower* const* followers,
                              const float* const* inputs,
                              float* levelsDb,
                              int numFollowers,
                              int numSamples) noexcept;

    // The level process() reports for an envelope.
    static float levelDbForEnvelope (float envelopeValue) noexcept;

    double sampleRate = 44100.0;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float attackCoef = 0.0f;  // used while the input power is strictly above the envelope
    float releaseCoef = 0.0f; // used otherwise
    float envelope = 0.0f;    // mean square, linear
};
