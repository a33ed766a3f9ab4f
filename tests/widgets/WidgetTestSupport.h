// What the widget tests share: software snapshots probed by pixel or saved to look at,
// mouse events built the way the framework delivers them, and a repaint counter that
// works without a window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace test_support
{
// The component as the software renderer draws it on a transparent image, scale 1.
inline juce::Image renderComponent (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// The component painted over an opaque background.
inline juce::Image renderOver (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

// Writes the image as a PNG into the folder named by NORTAVEL_TEST_IMAGE_DIR, when set, so
// a person can look at what a test probes.
inline void saveForInspection (const juce::Image& image, const juce::String& name)
{
    const auto* folder = std::getenv ("NORTAVEL_TEST_IMAGE_DIR");

    if (folder == nullptr || image.isNull())
        return;

    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Largest difference of one channel between two colours, 0 ... 255.
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
}

inline juce::Colour pixelAt (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

// Number of pixels inside area that differ between two images of the same size.
inline int countDifferingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    area = area.getIntersection (a.getBounds());
    auto count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                ++count;

    return count;
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    return a.getBounds() == b.getBounds() && countDifferingPixels (a, b, a.getBounds()) == 0;
}

// Number of pixels inside area that are not fully transparent.
inline int countPaintedPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    auto count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                ++count;

    return count;
}

// A mouse event on component at position (its own coordinates). A drag event carries the
// press position separately, as the framework's events do.
inline juce::MouseEvent makeMouseEvent (juce::Component& component,
                                        juce::Point<float> position,
                                        juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                        int numberOfClicks = 1,
                                        juce::Point<float> pressPosition = { -1.0f, -1.0f },
                                        juce::Time eventTime = juce::Time::getCurrentTime())
{
    const auto dragged = pressPosition.x >= 0.0f && pressPosition != position;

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
                             pressPosition.x >= 0.0f ? pressPosition : position,
                             eventTime,
                             numberOfClicks,
                             dragged);
}

// Installed as the component's cached image, which every repaint() of a visible component
// invalidates first; it keeps the repaint from going further, counts it and keeps the area.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    // The component owns the counter from here on.
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter (component);
        component.setVisible (true);
        component.setCachedComponentImage (counter);
        return *counter;
    }

    int getCount() const noexcept { return count; }
    // Everything invalidated since the last reset, in the component's coordinates.
    const juce::RectangleList<int>& getArea() const noexcept { return area; }
    void reset() noexcept
    {
        count = 0;
        area.clear();
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        area.add (owner.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& r) override
    {
        ++count;
        area.add (r);
        return false;
    }
    void releaseResources() override {}

private:
    explicit RepaintCounter (juce::Component& c) : owner (c) {}
    juce::Component& owner;
    int count = 0;
    juce::RectangleList<int> area;
};
} // namespace test_support
