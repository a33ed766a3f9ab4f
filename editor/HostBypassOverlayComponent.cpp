/*
 * Paints two translucent fills, black then grey, over the overlay's whole bounds; the constructor
 * lets every click fall through.
 */
#include "editor/HostBypassOverlayComponent.h"

HostBypassOverlayComponent::HostBypassOverlayComponent()
{
    setInterceptsMouseClicks (false, false);
}

void HostBypassOverlayComponent::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRect (area);
    g.setColour (juce::Colours::grey.withAlpha (0.45f));
    g.fillRect (area);
}
