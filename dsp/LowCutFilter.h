// First stage of the chain: a high-pass of one to five cascaded first-order sections
// at a fixed corner, 6 dB per octave per section.
#pragma once

#include "dsp/FilterStage.h"

#include <array>

class LowCutFilter
{
public:
    static constexpr int maxSections = 5;

    // Takes the sample rate from the process settings (frequency and slope are set
    // beforehand), prepares all five sections and resets them. A rate that is not
    // positive and finite leaves the filter unprepared, so it passes audio unchanged.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears the section states without changing any setting.
    void reset() noexcept;

    // Filters the whole buffer in place; it must not have more channels than prepared.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Sections run for a slope: slope / 6 truncated towards zero, within 1..5.
    static int getNumSections (int slopeDbPerOctave) noexcept;

    std::array<FilterStage, maxSections> stages;
    bool enabled = true;
    float frequency = 60.0f;
    int slopeDbPerOctave = 12;
    double sampleRate = 44100.0;
    bool prepared = false;
};
