// What the knob tests share: a recorder of what the knob tells its observers.
#pragma once

#include "widgets/KnobComponent.h"

#include <gtest/gtest.h>

#include <vector>

namespace knob_test
{
// Everything a user of the knob hears: what a juce::Slider::Listener (as the interface
// registers) and onValueChange (as the editor sets) read, and the soft-stop states.
struct KnobRecorder : juce::Slider::Listener,
                      KnobComponent::Listener
{
    explicit KnobRecorder (KnobComponent& k)
        : knob (k)
    {
        knob.addListener (this);
        knob.addSoftStopListener (this);
        knob.onValueChange = [this]
        { hostValues.push_back (knob.getValue()); };
    }

    ~KnobRecorder() override
    {
        knob.onValueChange = nullptr;
        knob.removeSoftStopListener (this);
        knob.removeListener (this);
    }

    void sliderValueChanged (juce::Slider* slider) override { listenerValues.push_back (slider->getValue()); }

    void softStopStateChanged (KnobComponent& k, KnobComponent::SoftStopState newState) override
    {
        EXPECT_EQ (&k, &knob);
        states.push_back (newState);
    }

    void clear()
    {
        listenerValues.clear();
        hostValues.clear();
        states.clear();
    }

    KnobComponent& knob;
    std::vector<double> listenerValues;
    std::vector<double> hostValues;
    std::vector<KnobComponent::SoftStopState> states;
};

} // namespace knob_test
