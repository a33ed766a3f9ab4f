// The filter unit of every stage of the chain (one shared coefficient object, one
// recursion state per channel) and the rules all stages share for designing and running it.
#pragma once

#include "dsp/EnvelopeFollower.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <vector>

// Every channel of a stage runs the transposed direct form II recursion of
// juce::dsp::IIR::Filter<float>, with the same operations in the same order and the same
// clearing of tiny states after each block, so its output is bit-identical to one JUCE
// filter per channel sharing the coefficients. The channels run side by side in SIMD
// lanes; processInSeries and processFirstChannels put several stages into the lanes too.
class FilterStage
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // All-zero second-order coefficients, as JUCE's per-channel duplicator starts: a stage
    // outputs silence until it is designed.
    FilterStage();

    FilterStage (FilterStage&&) noexcept = default;
    FilterStage& operator= (FilterStage&&) noexcept = default;
    FilterStage (const FilterStage&) = delete;
    FilterStage& operator= (const FilterStage&) = delete;

    // One cleared state per channel of the ProcessSpec. Allocates; the audio path never does
    // unless the coefficient order grows past every order seen so far.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears every channel's state (for the current coefficient order).
    void reset() noexcept;

    // Filters each channel of the context's blocks, up to the prepared channel count.
    // A bypassed context passes its input while the states still advance, as JUCE's does.
    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        auto&& inputBlock = context.getInputBlock();
        auto&& outputBlock = context.getOutputBlock();
        const auto numChannels = std::min (inputBlock.getNumChannels(), outputBlock.getNumChannels());
        const auto numSamples = static_cast<int> (outputBlock.getNumSamples());

        for (std::size_t first = 0; first < numChannels; first += maxChannelsPerCall)
        {
            const auto count = std::min (maxChannelsPerCall, numChannels - first);
            const float* inputs[maxChannelsPerCall];
            float* outputs[maxChannelsPerCall];

            for (std::size_t k = 0; k < count; ++k)
            {
                inputs[k] = inputBlock.getChannelPointer (first + k);
                outputs[k] = outputBlock.getChannelPointer (first + k);
            }

            processChannels (static_cast<int> (first), inputs, outputs, static_cast<int> (count), numSamples, context.isBypassed);
        }
    }

    // Channels [firstChannel, firstChannel + numChannels) from inputs to outputs (which may
    // be the same memory); channels beyond the prepared count are left alone.
    void processChannels (int firstChannel,
                          const float* const* inputs,
                          float* const* outputs,
                          int numChannels,
                          int numSamples,
                          bool bypassed = false) noexcept;

    // Runs samples [startSample, startSample + numSamples) of the channels through
    // stages[0], then stages[1], and so on, in place, in one pass over the samples: exactly
    // the samples and states of processing stage by stage. The stages must be distinct;
    // only the channels every stage was prepared for are processed.
    static void processInSeries (FilterStage* const* stages,
                                 int numStages,
                                 float* const* channels,
                                 int numChannels,
                                 int startSample,
                                 int numSamples) noexcept;

    // Runs each stage's first channel over its own signal, stage k from inputs[k] to
    // outputs[k] (the same memory or not), all together: for detectors that each filter
    // a copy of one side chain. The stages must be distinct and no output may overlap
    // another stage's input; stages prepared without channels are skipped.
    static void processFirstChannels (FilterStage* const* stages,
                                      const float* const* inputs,
                                      float* const* outputs,
                                      int numStages,
                                      int numSamples) noexcept;

    // The same, with followers advanced in the same pass: outputFollowers[k] over what stage
    // k writes, inputFollowers[k] over what it reads (either array, or any entry, null for
    // none). Each follower ends exactly as its process() over those samples would leave it;
    // measuring while filtering lets the two recursions overlap. The followers must be
    // distinct.
    static void processFirstChannels (FilterStage* const* stages,
                                      const float* const* inputs,
                                      float* const* outputs,
                                      EnvelopeFollower* const* outputFollowers,
                                      EnvelopeFollower* const* inputFollowers,
                                      int numStages,
                                      int numSamples) noexcept;

    // The shared coefficients; designs overwrite them in place.
    Coefficients::Ptr state;

private:
    static constexpr std::size_t maxChannelsPerCall = 8;

    // The coefficient order, with the named channels made ready for it: a channel whose
    // state was kept for another order is cleared, as JUCE's filter does when the order
    // changes.
    int prepareChannels (int firstChannel, int numChannels) noexcept;
    float* getChannelState (int channel) noexcept;

    // At most one lane run's worth of channels, firstChannel onwards, already offset.
    static void processGroupInSeries (FilterStage* const* stages,
                                      int numStages,
                                      int firstChannel,
                                      float* const* channels,
                                      int numChannels,
                                      int numSamples) noexcept;

    std::vector<float> states;    // stateCapacity values per channel
    std::vector<int> stateOrders; // the order each channel's state belongs to
    int numPreparedChannels = 0;
    int stateCapacity = 0;
};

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
// must stay the one the stage was prepared with, or the channel states are cleared.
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

// Runs every channel of the sample range through the stages in order, in one pass.
void processInSeries (FilterStage* const* stages, int numStages, juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

// Runs one mono signal through the stage's first channel only.
void processMono (FilterStage& stage, float* samples, int numSamples) noexcept;

// sideChain[0..n) = the mean of the buffer's channels over [startSample, startSample + n);
// silence for a buffer without channels. The vector must hold at least n samples.
void mixToMono (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, std::vector<float>& sideChain) noexcept;
} // namespace FilterStages
