// The filter unit of every stage of the chain (one shared coefficient object, one
// IIR filter per channel) and the rules all stages share for designing and running it.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <vector>

using FilterStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

namespace FilterStages
{
// A rate a module can be prepared for: finite, from 1 Hz to 10 MHz. Anything else would
// make the frequency clamp yield 0 Hz or NaN (a rate near zero rounds to 0 in single
// precision) and the designs NaN, so modules stay unprepared.
bool isUsableSampleRate (double sampleRate) noexcept;

// The chain's frequency clamp, in single precision: below 20 Hz (or NaN) gives 20 Hz,
// otherwise at most 0.45 x sampleRate. The lower bound is tested first.
float clampFrequency (float frequency, double sampleRate) noexcept;

// Decibels to gain with the -100 dB floor (at or below it the gain is 0).
float decibelsToGain (float gainDb) noexcept;

// Overwrites the stage's shared coefficients in place, normalised by a0. The storage
// of a coefficient object holds eight values, so this never allocates; the filter order
// must stay the one the stage was prepared with, or the channel filters reallocate.
template <std::size_t numCoefficients>
void design (FilterStage& stage, const std::array<float, numCoefficients>& coefficients) noexcept
{
    *stage.state = coefficients;
}

// A second-order section that passes the signal unchanged.
void designIdentity (FilterStage& stage) noexcept;

// Runs every channel of the buffer (or of the named sample range) through the stage.
void process (FilterStage& stage, juce::AudioBuffer<float>& buffer) noexcept;
void process (FilterStage& stage, juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

// Runs one mono signal through the stage's first channel filter only.
void processMono (FilterStage& stage, float* samples, int numSamples) noexcept;

// sideChain[0..n) = the mean of the buffer's channels over [startSample, startSample + n);
// silence for a buffer without channels. The vector must hold at least n samples.
void mixToMono (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, std::vector<float>& sideChain) noexcept;
} // namespace FilterStages
