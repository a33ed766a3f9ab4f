// The X11 query needs JUCE's own Xlib declarations, which it only exposes on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/WindowVisibilityWatch.h"

#include <cmath>

#if JUCE_WINDOWS
#include <windows.h>
#endif

WindowVisibilityWatch::WindowVisibilityWatch (const juce::Component& component)
    : askWindowSystem ([&component]
                       { return isNativeWindowViewable (component); })
{
}

bool WindowVisibilityWatch::isViewable (double nowSeconds)
{
    if (! viewable || std::abs (nowSeconds - lastCheckSeconds) >= visibleCheckIntervalSeconds)
    {
        viewable = askWindowSystem == nullptr || askWindowSystem();
        lastCheckSeconds = nowSeconds;
    }

    return viewable;
}

bool WindowVisibilityWatch::isNativeWindowViewable (const juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return true;

#if JUCE_WINDOWS
    // False when the window or any ancestor is hidden; a minimised host window keeps its
    // children "visible", so the root is asked as well.
    const auto window = static_cast<HWND> (peer->getNativeHandle());
    return IsWindowVisible (window) != FALSE && IsIconic (GetAncestor (window, GA_ROOT)) == FALSE;
#elif JUCE_LINUX || JUCE_BSD
    // A window stays mapped while its host unmaps the top level around it (or iconifies
    // it); the server then reports it as unviewable.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return true;

    XWindowAttributes attributes {};
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &attributes) == 0)
        return true;

    return attributes.map_state == IsViewable;
#else
    return true;
#endif
}
