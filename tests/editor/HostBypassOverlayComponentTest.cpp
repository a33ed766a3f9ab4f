// The bypass overlay over known backgrounds: black at 0.2, then grey at 0.45 over it,
// across the whole component.
#include "editor/HostBypassOverlayComponent.h"

#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (HostBypassOverlayComponent, GreysWhatLiesBelowWithBlackThenGrey)
{
    HostBypassOverlayComponent overlay;
    overlay.setSize (60, 40);

    // Each channel c: black at alpha 51 leaves c (1 - 51/255); grey 0x80 at alpha 115
    // (roundToInt (0.45 * 255)) then gives that times (1 - 115/255) plus 128 * 115/255.
    const auto greyed = [] (juce::Colour below)
    {
        const auto channel = [] (juce::uint8 c)
        {
            const auto darkened = c * (1.0 - 51.0 / 255.0);
            return (juce::uint8) std::lround (darkened * (1.0 - 115.0 / 255.0) + 128.0 * 115.0 / 255.0);
        };
        return juce::Colour (channel (below.getRed()), channel (below.getGreen()), channel (below.getBlue()));
    };

    for (const auto background : { juce::Colour (0xffffffff), juce::Colour (0xff000000), juce::Colour (0xff3366cc), juce::Colour (0xfff6f9fe) })
    {
        SCOPED_TRACE (background.toDisplayString (true));
        const auto image = test_support::renderOver (overlay, background);
        const auto expected = greyed (background);

        // JUCE blends in 8 bits, a step or two off the exact blend.
        for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (59, 0), juce::Point<int> (30, 20), juce::Point<int> (0, 39), juce::Point<int> (59, 39) })
            EXPECT_LE (test_support::colourDistance (image.getPixelAt (p.x, p.y), expected), 2)
                << p.toString() << ": " << image.getPixelAt (p.x, p.y).toDisplayString (true) << " for " << expected.toDisplayString (true);
    }
}
