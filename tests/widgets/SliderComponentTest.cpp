// The output slider: its layout from the height, what it draws where, the readout texts,
// presses, drags, Shift-clicks and double-clicks as the framework delivers them, and the
// typed-value editor from opening to its deletion.
#include "widgets/SliderComponent.h"
#include "MessageLoop.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace
{
// One palette object serves both the slider under test and the expected colours, so each pixel
// check compares against the same colour values the slider painted with.
const ColourPalette colours;
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
// The Shift variant is the reset-to-default gesture: a press carrying it returns the value to the
// default instead of starting a drag.
const auto shiftLeftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

// The slider area of a given height, written out: 8/289 of it above, 41/289 below.
struct ExpectedLayout
{
    // yTop is the y of +12 and yBottom the y of -12, both whole pixels; g is the scale unit,
    // trackLength / 480, so every offset written as "n g" grows with the height.
    float yTop, yBottom, trackLength, g, trackCentreX;

    // Linear map with -12 at yBottom and +12 at yTop; at 200 x 289, yBottom 248 and length 240 put
    // 0 at 248 - 0.5 * 240 = 128.
    float yOf (double value) const { return yBottom - (float) ((value + 12.0) / 24.0) * trackLength; }
};

ExpectedLayout expectedLayout (int width, int height)
{
    // Both margins are rounded to whole pixels; at height 306, 306 * 8 / 289 = 8.47 gives 8 above
    // and 306 * 41 / 289 = 43.41 gives 43 below, leaving a 255 px track and g = 0.53125.
    const auto top = (float) std::lround ((double) height * 8.0 / 289.0);
    const auto bottom = (float) std::lround ((double) height * 41.0 / 289.0);
    const auto trackLength = (float) height - top - bottom;
    const auto g = trackLength / 480.0f;
    // The 170 g content block is centred in the width and the track sits 119 g into it; at 200 x
    // 289 (g = 0.5) that is (200 - 85) / 2 + 59.5 = 117.
    return { top, top + trackLength, trackLength, g, ((float) width - 170.0f * g) / 2.0f + 119.0f * g };
}

// The value a typed or set value lands on: the slider steps by the 32-bit float 0.1
// from -12.
double snapped (double value)
{
    // The float 0.1 widened to double is slightly above 0.1, so whole multiples of it land a
    // little past the decimal values.
    const auto step = (double) 0.1f;
    // Counts steps from -12, rounds to the nearest count, then clamps; 0.0 gives 120 steps and
    // about 1.8e-7, and 2.5 gives 145 steps, just above 2.5.
    return std::clamp (-12.0 + step * std::floor ((value + 12.0) / step + 0.5), -12.0, 12.0);
}

// Counts listener calls separately from onValueChange, so tests can require exactly one
// notification through each path.
struct CountingListener : public juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++changes; }
    int changes = 0;
};

struct SliderFixture : public ::testing::Test
{
    SliderFixture()
    {
        // 209 x 306 is the size used by every fixture test that does not resize; g is 0.53125
        // there.
        slider.setSize (209, 306);
        slider.addListener (&listener);
        // Records the value seen at each notification, so a test can check what the callback saw,
        // not only the final value.
        slider.onValueChange = [this]
        {
            ++callbackChanges;
            valuesSeen.push_back (slider.getValue());
        };
    }

    ~SliderFixture() override
    {
        // The listener member is destroyed before the slider, so it is detached first; the queued
        // messages then run while the slider and the counters still exist.
        slider.removeListener (&listener);
        test_support::dispatchPendingMessages();
    }

    // Computed from the current size, so it follows any setSize a test makes.
    ExpectedLayout layout() const { return expectedLayout (slider.getWidth(), slider.getHeight()); }

    juce::Point<float> readoutPoint() const
    {
        const auto l = layout();
        // 30 g right of the track centre falls inside the readout box, which starts 24 g right of
        // it, at the height of the current value.
        return { l.trackCentreX + 30.0f * l.g, l.yOf (slider.getValue()) };
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = leftButton, int clicks = 1)
    {
        // Calls mouseDown directly instead of routing through the desktop, so only the slider's
        // own handler sees the event.
        slider.mouseDown (test_support::makeMouseEvent (slider, at, mods, clicks));
    }

    void release (juce::Point<float> at, juce::Point<float> pressedAt, int clicks = 1)
    {
        // The press position goes into the event as its mouse-down point, from which the slider
        // derives the drag distance.
        slider.mouseUp (test_support::makeMouseEvent (slider, at, leftButton, clicks, pressedAt));
    }

    void click (juce::Point<float> at, juce::ModifierKeys mods = leftButton)
    {
        press (at, mods);
        release (at, at);
    }

    void dragFromTo (juce::Point<float> from, juce::Point<float> to)
    {
        press (from);
        // A single drag event jumps straight to the end point.
        slider.mouseDrag (test_support::makeMouseEvent (slider, to, leftButton, 1, from));
        release (to, from);
    }

    // The events of a double-click in the framework's order.
    void doubleClick (juce::Point<float> at)
    {
        // A full first click comes first, then the second press and release carry a click count of
        // 2, and mouseDoubleClick arrives last.
        click (at);
        press (at, leftButton, 2);
        release (at, at, 2);
        slider.mouseDoubleClick (test_support::makeMouseEvent (slider, at, leftButton, 2));
    }

    juce::TextEditor* findValueEditor() const
    {
        // Returns the first TextEditor child, or nullptr when no value editor is open.
        for (auto* child : slider.getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                return editor;

        return nullptr;
    }

    juce::TextEditor& openValueEditor()
    {
        // Double-clicks the readout at the current value's height; throwing makes the test fail
        // rather than dereference a missing editor.
        doubleClick (readoutPoint());
        auto* editor = findValueEditor();

        if (editor == nullptr)
            throw std::runtime_error ("no value editor");

        return *editor;
    }

    // Sums both paths, so a single committed change counts 2.
    int notifications() const { return listener.changes + callbackChanges; }

    // Declared before the listener and the counters, so it is built first and destroyed last.
    SliderComponent slider { colours, makeOutputSliderSpec() };
    CountingListener listener;
    int callbackChanges = 0;
    std::vector<double> valuesSeen;
};

bool isVioletThumb (juce::Colour pixel)
{
    // The 40 tolerance lets antialiased pixels near the thumb's violet still match.
    return test_support::colourDistance (pixel, colours.violet) <= 40;
}

// Height of the thumb's centre, from the violet it leaves on the column 8 g right of the
// track's centre, where nothing else is violet (the value bar is 4 g wide), each pixel
// weighted by its coverage.
float thumbCentreY (const juce::Image& image, const ExpectedLayout& layout)
{
    // At 209 x 306 this column is 8 * 0.53125 = 4.25 px right of the track centre.
    const auto x = layout.trackCentreX + 8.0f * layout.g;
    double sum = 0.0, weight = 0.0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto pixel = test_support::pixelAt (image, x, (float) y);

        // Alpha is forced to 255 before comparing, so faint edge pixels are judged by their colour
        // alone.
        if (pixel.getAlpha() > 0 && isVioletThumb (pixel.withAlpha ((juce::uint8) 255)))
        {
            // Each row counts at its pixel centre (y + 0.5), weighted by coverage, so partly
            // covered rim rows pull the average only a little; -1 means no violet at all.
            sum += (y + 0.5) * pixel.getFloatAlpha();
            weight += pixel.getFloatAlpha();
        }
    }

    return weight > 0.0 ? (float) (sum / weight) : -1.0f;
}
} // namespace

// Checks both the spec's fields and what the slider took from them.
TEST_F (SliderFixture, SpecGivesTheOutputGainRangeAndScale)
{
    const auto spec = makeOutputSliderSpec();
    EXPECT_EQ (spec.minValue, -12.0f);
    EXPECT_EQ (spec.maxValue, 12.0f);
    EXPECT_EQ (spec.defaultValue, 0.0f);
    EXPECT_EQ (spec.interval, 0.1f);
    EXPECT_EQ (spec.title, "Output");

    // Ticks are listed from the top of the track down, with majors at the ends and the centre.
    const std::vector<std::tuple<float, const char*, bool>> expectedTicks {
        { 12.0f, "+12", true }, { 6.0f, "+6", false }, { 0.0f, "0", true }, { -6.0f, "-6", false }, { -12.0f, "-12", true }
    };
    ASSERT_EQ (spec.ticks.size(), expectedTicks.size());

    for (size_t i = 0; i < expectedTicks.size(); ++i)
    {
        EXPECT_EQ (spec.ticks[i].value, std::get<0> (expectedTicks[i]));
        EXPECT_EQ (spec.ticks[i].label, std::get<1> (expectedTicks[i]));
        EXPECT_EQ (spec.ticks[i].major, std::get<2> (expectedTicks[i]));
    }

    EXPECT_EQ (slider.getMinimum(), -12.0);
    EXPECT_EQ (slider.getMaximum(), 12.0);
    // The interval is the widened float, not the double 0.1, which is why values are compared
    // through snapped.
    EXPECT_EQ (slider.getInterval(), (double) 0.1f);
    EXPECT_DOUBLE_EQ (slider.getValue(), snapped (0.0)); // the float step leaves 0 a hair above 0
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearVertical);
}

TEST_F (SliderFixture, LayoutFollowsTheHeight)
{
    // For height 100: 2.77 rounds to 3 above and 14.19 to 14 below, so yBottom = 100 - 14 = 86;
    // for 1000: 27.68 gives 28 and 141.87 gives 142, so 858.
    const struct
    {
        int width, height;
        float yTop, yBottom;
    } cases[] {
        { 200, 289, 8.0f, 248.0f }, // L = 240, g = 0.5
        { 209, 306, 8.0f, 263.0f }, // 8.47 -> 8 above, 43.41 -> 43 below
        { 120, 100, 3.0f, 86.0f },
        { 600, 1000, 28.0f, 858.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        slider.setSize (c.width, c.height);
        const auto expected = expectedLayout (c.width, c.height);

        // Exact equality: the slider places the end positions on whole pixels.
        EXPECT_EQ (slider.getPositionOfValue (12.0), c.yTop);
        EXPECT_EQ (slider.getPositionOfValue (-12.0), c.yBottom);
        EXPECT_FLOAT_EQ (slider.getTrackLength(), c.yBottom - c.yTop);
        EXPECT_NEAR (slider.getTrackCentreX(), expected.trackCentreX, 1.0e-3f);

        // What it draws there: the thumb's centre at either end of the track.
        for (const auto& [value, y] : { std::pair { 12.0, c.yTop }, std::pair { -12.0, c.yBottom } })
        {
            slider.setValue (value, juce::dontSendNotification);
            // The centre measured from the rendered violet must agree with the position query
            // within half a pixel.
            EXPECT_NEAR (thumbCentreY (test_support::renderComponent (slider), expected), y, 0.5f) << value;
        }
    }
}

TEST_F (SliderFixture, ThumbTrackAndBarAreDrawnAtTheValue)
{
    // The two sizes give g = 0.53125 and g = 0.5, so pixel offsets are checked at both scales.
    for (const auto size : { juce::Point<int> (209, 306), juce::Point<int> (200, 289) })
    {
        slider.setSize (size.x, size.y);
        const auto l = layout();

        for (const auto value : { 12.0, 6.0, 0.0, -6.0, -11.0 })
        {
            SCOPED_TRACE (juce::String (size.y) + " px, value " + juce::String (value));
            slider.setValue (value, juce::dontSendNotification);
            const auto image = test_support::renderComponent (slider);
            const auto x = l.trackCentreX;
            const auto y = l.yOf (value);

            // The thumb: violet 10 g around its centre, the white grip in the middle.
            for (const auto& offset : { juce::Point<float> (-10.0f, 0.0f), { 10.0f, 0.0f }, { 0.0f, -10.0f } })
                EXPECT_TRUE (isVioletThumb (test_support::pixelAt (image, x + offset.x * l.g, y + offset.y * l.g)));

            // The centre is the near-white grip, not violet.
            EXPECT_LE (test_support::colourDistance (test_support::pixelAt (image, x, y), colours.nearWhite), 40);

            // Nothing beside the thumb's rim; the track above it, the value bar below it.
            EXPECT_EQ (test_support::pixelAt (image, x + 20.0f * l.g, y).getAlpha(), 0);
            // 20 g out from the centre is past the thumb's 10 g rim on both sides, so nothing is
            // painted there.
            EXPECT_EQ (test_support::pixelAt (image, x - 20.0f * l.g, y).getAlpha(), 0);

            // The value 11 sits 20 g below yTop, so for 12 the point 24 g above the thumb would be
            // above the track; only values below 11 are checked there.
            if (value < 11.0)
            {
                EXPECT_LE (test_support::colourDistance (test_support::pixelAt (image, x, y - 24.0f * l.g), colours.mistBlue), 12);
            }

            // 4 g below the track's bottom end the value bar is violet for each value in the list,
            // including 12.
            EXPECT_LE (test_support::colourDistance (test_support::pixelAt (image, x, l.yBottom + 4.0f * l.g), colours.violet), 12);
        }
    }
}

// The readout rounds to whole dB and puts "+" before positive values; values rounding to 0 show "0
// dB", as -0.4 does.
TEST_F (SliderFixture, ReadoutShowsTheRoundedValueBesideTheThumb)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] {
        { 12.0, "+12 dB" },
        { 0.0, "0 dB" },
        { -0.4, "0 dB" },
        { -6.0, "-6 dB" },
        { 3.4, "+3 dB" },
        { -11.6, "-12 dB" },
        // The step is the float 0.1, so 2.5 lands just above 2.5 and rounds up.
        { 2.5, "+3 dB" },
    };

    const auto l = layout();
    // Readout text height is 0.06325 of the track length: about 16.1 px at 306.
    const auto height = 0.06325f * l.trackLength;
    const auto font = getSharedFonts()->getFont ("Rubik-Medium", "Rubik", height);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (slider.getValue(), snapped (c.value));

        const auto y = l.yOf (slider.getValue());
        // The box runs from 24 g right of the track centre to the right edge and is 1.2 text
        // heights tall, centred on the value's y.
        const juce::Rectangle<float> box (l.trackCentreX + 24.0f * l.g, y - 0.6f * height, (float) slider.getWidth() - l.trackCentreX - 24.0f * l.g, 1.2f * height);

        // The same text, font, colour and justification drawn alone on a clear image; within the
        // box the two renders must match pixel for pixel.
        juce::Image expected (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
        {
            juce::Graphics g (expected);
            g.setFont (font);
            g.setColour (colours.accentBlue);
            g.drawText (c.text, box, juce::Justification::centredLeft, false);
        }

        const auto image = test_support::renderComponent (slider);
        const auto area = box.getSmallestIntegerContainer().expanded (2);
        // Requiring over 30 painted pixels keeps an empty readout from passing the comparison
        // trivially.
        EXPECT_GT (test_support::countPaintedPixels (image, area), 30);
        EXPECT_EQ (test_support::countDifferingPixels (image, expected, area), 0);
    }
}

TEST_F (SliderFixture, TickLabelsAndTitleAreDrawnFromTheSpec)
{
    // 200 x 289 gives g = 0.5 and a 240 px track, so the offsets below are round numbers.
    slider.setSize (200, 289);
    const auto l = layout();
    // Labels end 69 g into the content block: 57.5 + 34.5 = 92 px at this size.
    const auto labelRight = ((float) slider.getWidth() - 170.0f * l.g) / 2.0f + 69.0f * l.g;
    const auto fonts = getSharedFonts();

    juce::Image expected (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
    {
        juce::Graphics g (expected);

        for (const auto& tick : makeOutputSliderSpec().ticks)
        {
            // Major labels use a 0.074375 height (17.85 px here), minor ones 0.06125 (14.7 px).
            const auto height = (tick.major ? 0.074375f : 0.06125f) * l.trackLength;
            g.setFont (fonts->getFont ("Rubik-Regular", "Rubik", height));
            g.setColour (tick.major ? colours.slateBlue : colours.softBlue);
            g.drawText (tick.label, juce::Rectangle<float> (0.0f, l.yOf (tick.value) - 0.6f * height, labelRight, 1.2f * height), juce::Justification::centredRight, false);
        }

        g.setFont (fonts->getFont ("Rubik-Regular", "Rubik", 0.074375f * l.trackLength));
        g.setColour (colours.slateBlue);
        // The title box starts 40 g below yBottom and is 120 g wide, centred on the track.
        g.drawText ("Output", juce::Rectangle<float> (l.trackCentreX - 60.0f * l.g, l.yBottom + 40.0f * l.g, 120.0f * l.g, 42.0f * l.g), juce::Justification::centred, false);
    }

    const auto image = test_support::renderComponent (slider);
    // The label area reaches 30 g below yBottom so the -12 label, centred on yBottom, lies inside
    // it.
    const auto labels = juce::Rectangle<float> (0.0f, 0.0f, labelRight, l.yBottom + 30.0f * l.g).getSmallestIntegerContainer();
    const auto title = juce::Rectangle<float> (l.trackCentreX - 60.0f * l.g, l.yBottom + 40.0f * l.g, 120.0f * l.g, 42.0f * l.g).getSmallestIntegerContainer();

    EXPECT_GT (test_support::countPaintedPixels (image, labels), 100);
    EXPECT_GT (test_support::countPaintedPixels (image, title), 50);
    EXPECT_EQ (test_support::countDifferingPixels (image, expected, labels), 0);
    EXPECT_EQ (test_support::countDifferingPixels (image, expected, title), 0);

    // A tick line from 73 g to 95 g of the content block at each tick.
    const auto tickX0 = labelRight + 4.0f * l.g;
    // The tick line runs from 73 g to 95 g; 11 g in from its start (84 g) is mid-line, sampled at
    // the +6 tick.
    const auto tickPixel = test_support::pixelAt (image, tickX0 + 11.0f * l.g, l.yOf (6.0));
    EXPECT_GT (tickPixel.getAlpha(), 60);
    EXPECT_LE (test_support::colourDistance (tickPixel.withAlpha ((juce::uint8) 255), colours.slateBlue), 12);
    // At +3 there is no tick, so the same column is empty.
    EXPECT_EQ (test_support::pixelAt (image, tickX0 + 11.0f * l.g, l.yOf (3.0)).getAlpha(), 0);
}

TEST_F (SliderFixture, ShiftClickAndDoubleClickAwayFromTheReadoutReturnToTheDefault)
{
    const auto l = layout();
    // The default 0 lands a hair above 0 after snapping, so the reset value is compared through
    // snapped.
    const auto defaultValue = snapped (0.0);

    const struct
    {
        const char* gesture;
        juce::Point<float> at;
        bool doubleClicks;
    } cases[] {
        { "Shift-click on the track", { l.trackCentreX, l.yOf (-9.0) }, false },
        { "Shift-click on the readout", { l.trackCentreX + 30.0f * l.g, l.yOf (9.0) }, false },
        { "double-click on a tick label", { 5.0f, l.yOf (6.0) }, true },
        { "double-click on the thumb", { l.trackCentreX, l.yOf (9.0) }, true },
        { "double-click left of the readout box", { l.trackCentreX + 19.0f * l.g, l.yOf (9.0) }, true },
        { "double-click below the readout box", { l.trackCentreX + 30.0f * l.g, l.yOf (9.0) + 25.0f * l.g }, true },
        { "double-click above the readout box", { l.trackCentreX + 40.0f * l.g, l.yOf (9.0) - 25.0f * l.g }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        slider.setValue (9.0, juce::dontSendNotification);
        // valuesSeen is not cleared, so only its last entry is checked.
        listener.changes = callbackChanges = 0;

        if (c.doubleClicks)
        {
            doubleClick (c.at);
        }
        else
        {
            // A Shift-click resets with exactly one notification through each path.
            click (c.at, shiftLeftButton);
            EXPECT_EQ (listener.changes, 1);
            EXPECT_EQ (callbackChanges, 1);
        }

        // Delivered at once, without the message loop.
        EXPECT_DOUBLE_EQ (slider.getValue(), defaultValue);
        // A double-click's first click goes through the normal press path and may notify too, so
        // only at least one is required.
        ASSERT_GE (listener.changes, 1);
        ASSERT_FALSE (valuesSeen.empty());
        EXPECT_DOUBLE_EQ (valuesSeen.back(), defaultValue);
        EXPECT_EQ (findValueEditor(), nullptr);
    }

    // A Shift-click starts no drag.
    slider.setValue (9.0, juce::dontSendNotification);
    // The press carries Shift, so the later drag to -9 must leave the reset value in place.
    press ({ l.trackCentreX, l.yOf (9.0) }, shiftLeftButton);
    slider.mouseDrag (test_support::makeMouseEvent (slider, { l.trackCentreX, l.yOf (-9.0) }, shiftLeftButton, 1, { l.trackCentreX, l.yOf (9.0) }));
    release ({ l.trackCentreX, l.yOf (-9.0) }, { l.trackCentreX, l.yOf (9.0) });
    EXPECT_DOUBLE_EQ (slider.getValue(), defaultValue);
}

TEST_F (SliderFixture, OnlyPressesUpToTheTrackEdgeDrag)
{
    // The limit is 16 g plus 4 pixels right of the track's centre; there is none on the
    // left. Each press that may not drag follows one that did, whose drag state
    // juce::Slider still holds.
    const auto l = layout();
    // At 209 x 306 the track centre is 122.5625, so the limit is 122.5625 + 8.5 + 4 = 135.0625,
    // and the readout point at 30 g (138.5) lies past it.
    const auto limit = l.trackCentreX + 16.0f * l.g + 4.0f;

    const struct
    {
        const char* where;
        float x;
        bool drags;
    } cases[] {
        { "tick label", 5.0f, true },
        { "readout", l.trackCentreX + 30.0f * l.g, false },
        { "track", l.trackCentreX, true },
        { "just past the limit", limit + 0.5f, false },
        { "at the limit", limit, true },
        { "right of the readout", (float) slider.getWidth() - 2.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        slider.setValue (6.0, juce::dontSendNotification);
        listener.changes = callbackChanges = 0;

        // Drags the full distance from the +6 position to the -6 position.
        dragFromTo ({ c.x, l.yOf (6.0) }, { c.x, l.yOf (-6.0) });

        if (c.drags)
        {
            // Within one step of -6, since the dragged value snaps to the float step.
            EXPECT_NEAR (slider.getValue(), -6.0, 0.1);
            EXPECT_GE (listener.changes, 1);
        }
        else
        {
            EXPECT_DOUBLE_EQ (slider.getValue(), snapped (6.0));
            // A press past the limit must produce no notification at all, not a change that ends
            // back at +6.
            EXPECT_EQ (notifications(), 0);
        }
    }
}

TEST_F (SliderFixture, PressesThatStartNoDragIgnoreAnUnfinishedGesture)
{
    // A press whose release never arrived (a host that takes the mouse away) leaves
    // juce::Slider mid-drag; a later press that did not reach it must not move the value.
    const auto l = layout();

    const struct
    {
        const char* where;
        juce::Point<float> at;
        juce::ModifierKeys mods;
        double expected;
    } cases[] {
        { "readout", { l.trackCentreX + 30.0f * l.g, l.yOf (6.0) }, leftButton, snapped (6.0) },
        { "right of the readout", { (float) slider.getWidth() - 2.0f, l.yOf (6.0) }, leftButton, snapped (6.0) },
        { "Shift-click on the track", { l.trackCentreX, l.yOf (6.0) }, shiftLeftButton, snapped (0.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        slider.setValue (6.0, juce::dontSendNotification);
        // The release for this press never arrives, leaving the slider mid-gesture.
        press ({ l.trackCentreX, l.yOf (6.0) });

        press (c.at, c.mods);
        slider.mouseDrag (test_support::makeMouseEvent (slider, { c.at.x, l.yOf (-6.0) }, c.mods, 1, c.at));
        release ({ c.at.x, l.yOf (-6.0) }, c.at);

        // The Shift press resets to the default even though the earlier gesture was never
        // finished; the other two leave +6 untouched.
        EXPECT_DOUBLE_EQ (slider.getValue(), c.expected);
    }
}

TEST_F (SliderFixture, DoubleClickOnTheReadoutOpensTheEditorWithTheWholeNumber)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] {
        { 3.4, "3" },
        { 12.0, "12" },
        { -6.4, "-6" },
        { 0.0, "0" },
        { -11.6, "-12" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        slider.setValue (c.value, juce::dontSendNotification);
        auto& editor = openValueEditor();

        const auto l = layout();
        const auto height = 0.06325f * l.trackLength;
        const auto y = l.yOf (slider.getValue());
        EXPECT_EQ (editor.getText(), c.text);
        // The whole text starts selected, so the first typed character replaces it.
        EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, editor.getText().length()));
        EXPECT_EQ (editor.getBounds(),
                   juce::Rectangle<int> (juce::roundToInt (l.trackCentreX + 24.0f * l.g), juce::roundToInt (y - 0.78f * height), juce::roundToInt (80.0f * l.g), juce::roundToInt (1.56f * height)));
        EXPECT_DOUBLE_EQ (slider.getValue(), snapped (c.value));

        // While it is open the readout is not drawn: only the editor's own text is there.
        slider.removeChildComponent (&editor);
        const auto withoutEditor = test_support::renderComponent (slider);
        slider.addAndMakeVisible (editor);
        const auto readoutBox = juce::Rectangle<float> (l.trackCentreX + 24.0f * l.g, y - 0.6f * height, 60.0f * l.g, 1.2f * height);
        EXPECT_EQ (test_support::countPaintedPixels (withoutEditor, readoutBox.getSmallestIntegerContainer()), 0);

        // Escape removes the editor through the message loop, so the loop is run until it is gone
        // before the next case opens another.
        editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (test_support::dispatchMessagesUntil ([this]
                                                          { return findValueEditor() == nullptr; },
                                                          2000));
    }

    // Neither opening nor cancelling any of the editors notified.
    EXPECT_EQ (notifications(), 0);
}

TEST_F (SliderFixture, TypedValuesAreClampedAndCommittedOnReturn)
{
    // '\b' stands for Backspace, which deletes the selected text.
    const struct
    {
        const char* keys;
        double expected;
    } cases[] {
        { "100", 12.0 },
        { "-20", -12.0 },
        { "\b", snapped (0.0) },
        { "-", snapped (0.0) },
        { "1.2.3", snapped (1.2) },
        { "-3.25", snapped (-3.25) },
        { "1234567", 12.0 },       // six characters at most: 123456
        { "abc7", snapped (7.0) }, // letters are refused
        { "7\b\b-8", snapped (-8.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys);
        slider.setValue (5.0, juce::dontSendNotification);
        listener.changes = callbackChanges = 0;
        auto& editor = openValueEditor();

        for (const auto key : juce::String (c.keys))
        {
            if (key == '\b')
                editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
            else
                editor.keyPressed (juce::KeyPress ((int) key, juce::ModifierKeys(), key));
        }

        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // The commit reaches both paths by way of the message loop, so messages run until the two
        // notifications have come; exactly one each is checked after.
        ASSERT_TRUE (test_support::dispatchMessagesUntil ([this]
                                                          { return notifications() >= 2; },
                                                          2000));

        EXPECT_DOUBLE_EQ (slider.getValue(), c.expected);
        EXPECT_EQ (listener.changes, 1);
        EXPECT_EQ (callbackChanges, 1);
        EXPECT_EQ (findValueEditor(), nullptr);
    }
}

TEST_F (SliderFixture, EscapeKeepsTheValue)
{
    slider.setValue (5.0, juce::dontSendNotification);
    auto& editor = openValueEditor();
    editor.keyPressed (juce::KeyPress ('9', juce::ModifierKeys(), '9'));
    editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

    ASSERT_TRUE (test_support::dispatchMessagesUntil ([this]
                                                      { return findValueEditor() == nullptr; },
                                                      2000));
    // Extra messages run so that any queued commit would have landed before the value is checked.
    test_support::dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (slider.getValue(), snapped (5.0));
    EXPECT_EQ (notifications(), 0);
}

TEST_F (SliderFixture, EditorIsDeletedOnlyAfterItsOwnCallbackHasReturned)
{
    // The wrapper reads the editor after the slider's callback: a use after free under
    // AddressSanitizer, and a null safe pointer everywhere, if the callback deleted it.
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        SCOPED_TRACE (key == juce::KeyPress::returnKey ? "Return" : "Escape");
        slider.setValue (5.0, juce::dontSendNotification);
        auto& editor = openValueEditor();
        editor.keyPressed (juce::KeyPress ('4', juce::ModifierKeys(), '4'));

        juce::Component::SafePointer<juce::TextEditor> editorPointer (&editor);
        auto callbackReturned = false;
        auto aliveAfterCallback = false;
        // Picks the editor's callback for this key and wraps it below: the slider's handler runs
        // first, then the editor is read.
        auto& callback = key == juce::KeyPress::returnKey ? editor.onReturnKey : editor.onEscapeKey;
        callback = [original = callback, &editor, editorPointer, &callbackReturned, &aliveAfterCallback]
        {
            original();
            // The safe pointer is tested first, so the reference is read only while the editor
            // still exists.
            aliveAfterCallback = editorPointer != nullptr && editor.getText() == "4";
            callbackReturned = true;
        };

        editor.keyPressed (juce::KeyPress (key));
        ASSERT_TRUE (test_support::dispatchMessagesUntil ([&]
                                                          { return callbackReturned; },
                                                          2000));
        EXPECT_TRUE (aliveAfterCallback);
        // Once the callback returns the editor is no longer a child, though it still exists; its
        // deletion comes later through the message loop.
        EXPECT_EQ (findValueEditor(), nullptr);
        // Return commits the typed 4; Escape keeps 5.
        EXPECT_DOUBLE_EQ (slider.getValue(), key == juce::KeyPress::returnKey ? snapped (4.0) : snapped (5.0));

        // And it does go.
        EXPECT_TRUE (test_support::dispatchMessagesUntil ([&]
                                                          { return editorPointer == nullptr; },
                                                          2000));
    }
}

TEST_F (SliderFixture, PressWhileEditingCommitsAndStartsNoDrag)
{
    const auto l = layout();
    slider.setValue (5.0, juce::dontSendNotification);
    auto& editor = openValueEditor();
    // Backspace clears the selected "5" before the 4 is typed.
    editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    editor.keyPressed (juce::KeyPress ('4', juce::ModifierKeys(), '4'));

    // The press that ends editing commits 4 and must not also drag the value to -9.
    dragFromTo ({ l.trackCentreX, l.yOf (-6.0) }, { l.trackCentreX, l.yOf (-9.0) });

    EXPECT_DOUBLE_EQ (slider.getValue(), snapped (4.0));
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (callbackChanges, 1);
    EXPECT_EQ (findValueEditor(), nullptr);

    // A queued callback of the closed editor does nothing to the next one.
    auto& nextEditor = openValueEditor();
    test_support::dispatchPendingMessages();
    EXPECT_EQ (findValueEditor(), &nextEditor);
    nextEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (test_support::dispatchMessagesUntil ([this]
                                                      { return findValueEditor() == nullptr; },
                                                      2000));
}

TEST (SliderWithoutTrack, NeitherPaintsNorDragsNorEdits)
{
    // Without setSize the slider has no layout yet; height 0 gives a track of zero or less length.
    for (const auto height : { -1, 0 }) // -1: never laid out
    {
        SCOPED_TRACE (height);
        SliderComponent slider (colours, makeOutputSliderSpec());

        if (height >= 0)
            slider.setSize (209, height);

        EXPECT_LE (slider.getTrackLength(), 0.0f);

        auto changes = 0;
        slider.onValueChange = [&changes]
        { ++changes; };

        juce::Image canvas (juce::Image::ARGB, 209, 306, true);
        {
            juce::Graphics g (canvas);
            // paint is called directly on a full-size canvas, since the slider itself may have no
            // area.
            slider.paint (g);
        }
        EXPECT_EQ (test_support::countPaintedPixels (canvas, canvas.getBounds()), 0);

        const juce::Point<float> from (2.0f, 0.0f), to (2.0f, 200.0f);
        slider.mouseDown (test_support::makeMouseEvent (slider, from));
        slider.mouseDrag (test_support::makeMouseEvent (slider, to, leftButton, 1, from));
        slider.mouseUp (test_support::makeMouseEvent (slider, to, leftButton, 1, from));
        EXPECT_DOUBLE_EQ (slider.getValue(), snapped (0.0));
        EXPECT_EQ (changes, 0);

        slider.setValue (5.0, juce::dontSendNotification);
        // A double-click at the readout's x still resets to the default, with one notification,
        // but opens no editor.
        slider.mouseDoubleClick (test_support::makeMouseEvent (slider, { 160.0f, 0.0f }, leftButton, 2));
        EXPECT_DOUBLE_EQ (slider.getValue(), snapped (0.0));
        EXPECT_EQ (changes, 1);
        EXPECT_TRUE (slider.getChildren().isEmpty());
    }
}
