// Whether any part of the editor's window can be seen. JUCE 7 keeps reporting a component
// as showing when a host hides or minimises its own top-level window and keeps the editor
// alive, so the frame loop asks the window system itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>

class WindowVisibilityWatch
{
public:
    // A window that can be seen is asked about this often; a hidden one on every frame, so
    // that it resumes within one frame of being shown again.
    static constexpr double visibleCheckIntervalSeconds = 0.25;

    explicit WindowVisibilityWatch (const juce::Component& component);

    // Called once per display frame, message thread.
    bool isViewable (double nowSeconds);

    // The window system's answer; tests replace it.
    std::function<bool()> askWindowSystem;

    // False while the component's native window, or any window it lies in, is hidden,
    // unmapped or minimised. True for a component without a native window.
    static bool isNativeWindowViewable (const juce::Component& component);

private:
    bool viewable = true;
    double lastCheckSeconds = -std::numeric_limits<double>::infinity();
};
