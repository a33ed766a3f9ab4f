// Cascaded first-order high-pass sections, redesigned every block.
#include "dsp/LowCutFilter.h"

#include <algorithm>

namespace
{
std::array<float, 4> makeSection (double sampleRate, float frequency) noexcept
{
    return juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderHighPass (sampleRate,
                                                                             FilterStages::clampFrequency (frequency, sampleRate));
}
} // namespace

void LowCutFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    prepared = false;

    if (! FilterStages::isUsableSampleRate (sampleRate))
        return;

    // A default stage holds a second-order (all-zero) design; giving each section its
    // first-order design before the channel filters are made sizes their state for
    // order 1, so the first block does not reallocate it.
    const auto section = makeSection (sampleRate, frequency);

    for (auto& stage : stages)
    {
        FilterStages::design (stage, section);
        stage.prepare (spec);
    }

    prepared = true;
    reset();
}

void LowCutFilter::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}

int LowCutFilter::getNumSections (int slope) noexcept
{
    return std::clamp (slope / 6, 1, maxSections);
}

void LowCutFilter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! prepared || ! enabled || ! FilterStages::isUsableSampleRate (sampleRate) || buffer.getNumSamples() == 0)
        return;

    const auto numSections = getNumSections (slopeDbPerOctave);
    const auto section = makeSection (sampleRate, frequency);
    FilterStage* sections[maxSections];

    // Sections beyond the slope keep their state untouched, so one switched back in
    // resumes from where it was left.
    for (int i = 0; i < numSections; ++i)
    {
        sections[i] = &stages[static_cast<std::size_t> (i)];
        FilterStages::design (*sections[i], section);
    }

    FilterStages::processInSeries (sections, numSections, buffer, 0, buffer.getNumSamples());
}
