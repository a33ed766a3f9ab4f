// What the knob tests share: mouse and wheel events built by hand, a recorder of what the
// knob tells its observers, and a snapshot of what it draws.
#pragma once

#include "widgets/KnobComponent.h"

#include <gtest/gtest.h>

#include <vector>

namespace knob_test
{
inline juce::MouseEvent mouseEventAt (juce::Component& component,
                                      juce::Point<float> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                      int numberOfClicks = 1,
                                      juce::Time eventTime = juce::Time::getCurrentTime())
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             position,
                             mods,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &component,
                             &component,
                             eventTime,
                             position,
                             eventTime,
                             numberOfClicks,
                             false);
}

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

// The knob alone with its children, as the software renderer draws it.
inline juce::Image snapshot (KnobComponent& knob)
{
    return knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace knob_test
