// The knob as drawn (value arcs, dot, digits and their colour, read back from rendered
// pixels), its typed-value editor driven through the real juce::TextEditor, and the
// presses that stop short of the slider.
#include "KnobTestSupport.h"
#include "WidgetTestSupport.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{
using knob_test::KnobRecorder;
using test_support::makeMouseEvent;

const ColourPalette colours;

// The value scale written out from its definition: value 0 sits at 1.8319 rad (clockwise
// from 3 o'clock), 100 at 1.8319 + 4.5171, and above 100 the scale restarts at 6.5325
// with 4.2384 rad per 100.
double scaleAngle (double value)
{
    const auto g = value / 100.0;
    return g <= 1.0 ? 1.8319 + 4.5171 * g : 6.5325 + 4.2384 * (g - 1.0);
}

juce::Colour expectedGlowColour (double glow)
{
    const auto mix = [glow] (juce::uint8 from, juce::uint8 to)
    { return (juce::uint8) std::lround (from + (to - from) * glow); };

    const auto a = colours.accentBlue;
    const auto b = colours.navy;
    return juce::Colour (mix (a.getRed(), b.getRed()), mix (a.getGreen(), b.getGreen()), mix (a.getBlue(), b.getBlue()));
}

::testing::AssertionResult coloursClose (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto distance = std::max ({ std::abs (actual.getRed() - expected.getRed()),
                                      std::abs (actual.getGreen() - expected.getGreen()),
                                      std::abs (actual.getBlue() - expected.getBlue()),
                                      std::abs (actual.getAlpha() - expected.getAlpha()) });

    if (distance <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is "
                                         << distance << " steps from " << expected.toDisplayString (true);
}

// A knob in a non-square component, so the centre and r = 0.47 * min (w, h) are both tested.
struct Geometry
{
    static constexpr int width = 420;
    static constexpr int height = 380;
    static constexpr float cx = 210.0f;
    static constexpr float cy = 190.0f;
    static constexpr float r = 0.47f * 380.0f;

    static juce::Point<float> polar (double angle, double distance)
    {
        return { cx + (float) (distance * std::cos (angle)), cy + (float) (distance * std::sin (angle)) };
    }
};

juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
}

// Centroid of the dot's ink within 0.13 r of where the dot is expected, each pixel weighted
// by how dark it is (shadows and disc are far lighter and weigh nothing); the window is
// wide enough to show a misplaced dot.
juce::Point<double> dotCentroid (const juce::Image& image, juce::Point<float> expected)
{
    const auto window = 0.13f * Geometry::r;
    double sumX = 0.0, sumY = 0.0, sumWeight = 0.0;

    for (int y = (int) (expected.y - window); y <= (int) (expected.y + window); ++y)
    {
        for (int x = (int) (expected.x - window); x <= (int) (expected.x + window); ++x)
        {
            const auto weight = (double) std::max (0, 160 - (int) image.getPixelAt (x, y).getRed());
            sumX += (x + 0.5) * weight;
            sumY += (y + 0.5) * weight;
            sumWeight += weight;
        }
    }

    if (sumWeight == 0.0)
        return { -1.0e6, -1.0e6 };

    return { sumX / sumWeight, sumY / sumWeight };
}

double angleAround (juce::Point<double> p)
{
    return std::atan2 (p.y - Geometry::cy, p.x - Geometry::cx);
}

// The digits as they should read: the rounded value in the Glory face at exactly 0.52 r,
// centred in a 1.3439 r x 0.67195 r box around the centre, on the inner disc's colour.
juce::Image referenceDigits (const juce::String& text, juce::Colour colour, juce::Point<float> boxShift)
{
    juce::Image image (juce::Image::ARGB, Geometry::width, Geometry::height, true);
    juce::Graphics g (image);
    g.fillAll (colours.nearWhite);
    const auto r = Geometry::r;
    const auto height = 0.52f * r;
    g.setColour (colour);
    g.setFont (getSharedFonts()->getFont ("Glory-ExtraBold", "Glory", height).withHeight (height));
    g.drawText (text,
                juce::Rectangle<float> (Geometry::cx - 0.67195f * r, Geometry::cy - 0.335975f * r, 1.3439f * r, 0.67195f * r)
                    + boxShift,
                juce::Justification::centred,
                false);
    return image;
}

// Largest channel difference between the knob and the reference digits over the middle of
// the inner disc, leaving out the dot and its shadow.
int digitAreaDifference (const juce::Image& knobImage, const juce::Image& reference, juce::Point<float> dotCentre)
{
    const auto r = Geometry::r;
    int worst = 0;

    for (int y = (int) (Geometry::cy - 0.32f * r); y < (int) (Geometry::cy + 0.32f * r); ++y)
    {
        for (int x = (int) (Geometry::cx - 0.5f * r); x < (int) (Geometry::cx + 0.5f * r); ++x)
        {
            if (dotCentre.getDistanceFrom ({ x + 0.5f, y + 0.5f }) < 0.11f * r)
                continue;

            const auto a = knobImage.getPixelAt (x, y);
            const auto b = reference.getPixelAt (x, y);
            worst = std::max ({ worst,
                                std::abs (a.getRed() - b.getRed()),
                                std::abs (a.getGreen() - b.getGreen()),
                                std::abs (a.getBlue() - b.getBlue()) });
        }
    }

    return worst;
}

//==============================================================================
TEST (KnobDrawing, DotAndDigitsShowTheValueAtItsAngleInTheGlowColour)
{
    // Glow amounts are the worked single-precision values of
    // clamp (1.0150166 / (1 + exp (-12 (g - 0.9))) - 2.0705427e-5, 0, 1) at g = value / 100.
    const struct
    {
        double value;
        double glow;
    } cases[] {
        { 0.0, 0.0 },
        { 1.0, 0.0000026398 },
        { 50.0, 0.0082644 },
        { 90.0, 0.5074876 },
        { 100.0, 0.7800447 },
        { 101.0, 0.8010119 },
        { 110.0, 0.9305742 },
        { 125.0, 0.99999994 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        KnobComponent knob (colours);
        knob.setBounds (0, 0, Geometry::width, Geometry::height);
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = test_support::renderComponent (knob);

        const auto expectedCentre = Geometry::polar (scaleAngle (c.value), 0.53002 * Geometry::r);
        const auto centroid = dotCentroid (image, expectedCentre);
        const auto angleError = std::remainder (angleAround (centroid) - scaleAngle (c.value), juce::MathConstants<double>::twoPi);
        EXPECT_NEAR (angleError, 0.0, 0.008);
        EXPECT_NEAR (centroid.getDistanceFrom ({ Geometry::cx, Geometry::cy }), 0.53002 * Geometry::r, 0.75);

        const auto colour = expectedGlowColour (c.glow);
        EXPECT_TRUE (coloursClose (pixelAt (image, centroid.toFloat()), colour, 2));

        const auto reference = referenceDigits (juce::String ((int) c.value), colour, {});
        EXPECT_LE (digitAreaDifference (image, reference, expectedCentre), 2);
    }
}

TEST (KnobDrawing, ValueArcsCoverTheirSpansOnTheTrackRing)
{
    // Probes in the middle of the ring (0.82919 r), away from rounded caps (at most 0.045 rad).
    constexpr double start = 1.8319, span = 4.5171, overStart = 6.5325, overSpan = 1.0596;
    const auto track = colours.lightBlue, overTrack = colours.slateBlue, arc = colours.accentBlue,
               overArc = colours.navy, gap = colours.offWhite;

    const struct
    {
        double value;
        double angle;
        juce::Colour colour;
    } probes[] {
        { 0.0, start, track }, // no value arc at all, not even a cap
        { 0.0, start + 2.0, track },
        { 0.0, overStart + 0.5, overTrack },
        { 50.0, start + 0.25 * span, arc },
        { 50.0, start + 0.5 * span - 0.03, arc },
        { 50.0, start + 0.5 * span + 0.08, track },
        { 100.0, start + span - 0.03, arc },
        { 100.0, 6.44, gap }, // between the two scales
        { 100.0, overStart + 0.02, overTrack },
        { 100.0, overStart + 0.5, overTrack },
        { 101.0, overStart + 0.021, overArc }, // span 0.042384
        { 101.0, overStart + 0.042384 + 0.08, overTrack },
        { 125.0, start + 4.0, arc },
        { 125.0, 6.44, gap }, // the 0..100 arc stops at 100
        { 125.0, overStart + 0.5, overArc },
        { 125.0, overStart + overSpan - 0.03, overArc },
    };

    for (const auto& p : probes)
    {
        SCOPED_TRACE (juce::String (p.value) + " at " + juce::String (p.angle));
        KnobComponent knob (colours);
        knob.setBounds (0, 0, Geometry::width, Geometry::height);
        knob.setValue (p.value, juce::dontSendNotification);
        const auto image = test_support::renderComponent (knob);
        EXPECT_TRUE (coloursClose (pixelAt (image, Geometry::polar (p.angle, 0.82919 * Geometry::r)), p.colour, 3));
    }
}

TEST (KnobDrawing, BothDiscsCastTheirShadowsDownwards)
{
    KnobComponent knob (colours);
    knob.setBounds (0, 0, Geometry::width, Geometry::height);
    knob.setValue (87.0, juce::dontSendNotification);
    const auto image = test_support::renderComponent (knob);
    const auto r = Geometry::r;
    const auto at = [&image] (double angle, double distance)
    { return pixelAt (image, Geometry::polar (angle, distance)); };
    const auto down = juce::MathConstants<double>::halfPi, up = -down, downRight = down / 2.0;

    // The outer disc's light-blue shadow, 4 pixels outside it: below and diagonally below,
    // nothing above.
    for (const auto angle : { down, downRight })
    {
        const auto shadow = at (angle, r + 4.0);
        EXPECT_GT (shadow.getAlpha(), 0x80);
        EXPECT_TRUE (coloursClose (shadow.withAlpha ((juce::uint8) 0xff), colours.lightBlue, 2));
    }

    EXPECT_EQ (at (up, r + 4.0).getAlpha(), 0);

    // The inner disc's mist-blue shadow darkens the outer disc below it, not above it.
    EXPECT_LT (at (down, 0.67195 * r + 4.0).getRed(), colours.offWhite.getRed() - 16);
    EXPECT_TRUE (coloursClose (at (up, 0.67195 * r + 4.0), colours.offWhite, 0));
}

// The tremor: sin ((10 + 5 f) 2 pi t / 1000) (0.3 + 0.7 f) with f = t / 230 ms, turning the
// dot by 0.014 rad per unit and moving the digits by (1, 0.7) x 0.0025 r per unit.
TEST (KnobDrawing, TheHoldShakesDotAndDigitsWithTheTremor)
{
    const auto tremor = [] (double t)
    {
        const auto f = t / 230.0;
        return std::sin ((10.0 + 5.0 * f) * t * juce::MathConstants<double>::twoPi / 1000.0) * (0.3 + 0.7 * f);
    };

    // Late in the hold, where the tremor is strongest.
    double t = 150.0;

    for (double candidate = 150.0; candidate < 230.0; candidate += 1.0)
        if (std::abs (tremor (candidate)) > std::abs (tremor (t)))
            t = candidate;

    const auto jitter = tremor (t);
    ASSERT_GT (std::abs (jitter), 0.9);

    KnobComponent still (colours);
    still.setBounds (0, 0, Geometry::width, Geometry::height);
    still.setValue (100.0, juce::dontSendNotification);
    const auto stillImage = test_support::renderComponent (still);

    double clockMs = 5000.0;
    KnobComponent knob (colours);
    knob.setBounds (0, 0, Geometry::width, Geometry::height);
    knob.softStopClock = [&clockMs]
    { return clockMs; };
    knob.setValue (90.0, juce::dontSendNotification);
    const juce::Point<float> pressAt { Geometry::cx, Geometry::cy + 100.0f };
    knob.mouseDown (makeMouseEvent (knob, pressAt));
    knob.mouseDrag (makeMouseEvent (knob, pressAt.translated (0.0f, -40.0f)));
    ASSERT_EQ (knob.getSoftStopState(), KnobComponent::SoftStopState::holding);

    // At the start of the hold the tremor is sin 0.
    EXPECT_TRUE (test_support::imagesEqual (test_support::renderComponent (knob), stillImage));

    clockMs += t;
    knob.timerCallback();
    const auto shaken = test_support::renderComponent (knob);

    const auto dotAt100 = Geometry::polar (scaleAngle (100.0), 0.53002 * Geometry::r);
    const auto turn = angleAround (dotCentroid (shaken, dotAt100)) - angleAround (dotCentroid (stillImage, dotAt100));
    EXPECT_NEAR (turn, 0.014 * jitter, 0.002);

    const auto offset = (float) (jitter * Geometry::r * 0.0025);
    const auto colour = expectedGlowColour (0.7800447);
    const auto shiftedDot = Geometry::polar (scaleAngle (100.0) + 0.014 * jitter, 0.53002 * Geometry::r);
    EXPECT_LE (digitAreaDifference (shaken, referenceDigits ("100", colour, { offset, 0.7f * offset }), shiftedDot), 2);
    EXPECT_GT (digitAreaDifference (shaken, referenceDigits ("100", colour, {}), shiftedDot), 20);
}

//==============================================================================
juce::TextEditor* findValueEditor (KnobComponent& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            return editor;

    return nullptr;
}

void doubleClick (KnobComponent& knob, juce::Point<float> at)
{
    knob.mouseDown (makeMouseEvent (knob, at, juce::ModifierKeys::leftButtonModifier, 1));
    knob.mouseUp (makeMouseEvent (knob, at, {}, 1));
    knob.mouseDown (makeMouseEvent (knob, at, juce::ModifierKeys::leftButtonModifier, 2));
    knob.mouseUp (makeMouseEvent (knob, at, {}, 2));
    knob.mouseDoubleClick (makeMouseEvent (knob, at, {}, 2));
}

void type (juce::TextEditor& editor, const juce::String& keys)
{
    for (auto character : keys)
        editor.keyPressed (juce::KeyPress ((int) character, juce::ModifierKeys(), character));
}

void pressKey (juce::TextEditor& editor, int keyCode)
{
    editor.keyPressed (juce::KeyPress (keyCode));
}

// Return, Escape and focus loss reach their callbacks from a posted message.
bool waitUntilEditorGone (KnobComponent& knob)
{
    return test_support::dispatchMessagesUntil ([&knob]
                                                { return findValueEditor (knob) == nullptr; },
                                                5000);
}

class KnobValueEditor : public ::testing::Test
{
protected:
    KnobValueEditor()
    {
        knob.setBounds (0, 0, Geometry::width, Geometry::height);
        knob.setValue (60.0, juce::dontSendNotification);
    }

    juce::TextEditor& openEditor()
    {
        doubleClick (knob, centre);
        auto* editor = findValueEditor (knob);

        if (editor == nullptr)
            throw std::runtime_error ("no value editor after a double-click");

        recorder.clear();
        return *editor;
    }

    const juce::Point<float> centre { Geometry::cx, Geometry::cy };
    KnobComponent knob { colours };
    KnobRecorder recorder { knob };
};

TEST_F (KnobValueEditor, DoubleClickOpensTheEditorWithTheValueSelectedInPlaceOfTheDigits)
{
    const auto before = test_support::renderComponent (knob);
    auto& editor = openEditor();

    EXPECT_EQ (editor.getText(), "60");
    EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, 2));
    const auto r = Geometry::r;
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (juce::roundToInt (Geometry::cx - 0.470365f * r), juce::roundToInt (Geometry::cy - 0.39f * r), juce::roundToInt (0.94073f * r), juce::roundToInt (0.78f * r)));
    EXPECT_NEAR (editor.getFont().getHeight(), 0.52f * r, 0.01f);
    EXPECT_TRUE (editor.getFont().getTypefaceName().containsIgnoreCase ("Glory"));

    // The knob's own drawing leaves the middle to the editor: no ink where the digits were.
    juce::Image knobOnly (juce::Image::ARGB, Geometry::width, Geometry::height, true);
    {
        juce::Graphics g (knobOnly);
        knob.paint (g);
    }
    EXPECT_EQ (digitAreaDifference (knobOnly, referenceDigits ({}, {}, {}), Geometry::polar (scaleAngle (60.0), 0.53002 * r)), 0);

    // At most four digits; anything else is refused. The first key replaces the selection.
    type (editor, "1a2-3.45");
    EXPECT_EQ (editor.getText(), "1234");
    EXPECT_EQ (knob.getValue(), 60.0);
    EXPECT_TRUE (recorder.hostValues.empty());

    pressKey (editor, juce::KeyPress::escapeKey);
    ASSERT_TRUE (waitUntilEditorGone (knob));
    EXPECT_TRUE (test_support::imagesEqual (test_support::renderComponent (knob), before));
}

TEST_F (KnobValueEditor, ReturnCommitsTheTypedNumberClampedToTheRange)
{
    const struct
    {
        const char* typed;
        double expected;
    } cases[] {
        { "150", 125.0 }, // above the range
        { "", 0.0 },      // nothing typed
        { "0042", 42.0 }, // leading zeros
        { "9999", 125.0 },
        { "120", 120.0 }, // a typed value is never held at 100
        { "7", 7.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        knob.setValue (60.0, juce::dontSendNotification);
        auto& editor = openEditor();

        if (juce::String (c.typed).isEmpty())
            pressKey (editor, juce::KeyPress::backspaceKey);
        else
            type (editor, c.typed);

        pressKey (editor, juce::KeyPress::returnKey);
        ASSERT_TRUE (waitUntilEditorGone (knob));

        EXPECT_EQ (knob.getValue(), c.expected);
        EXPECT_EQ (recorder.hostValues, std::vector<double> { c.expected });
        EXPECT_EQ (recorder.listenerValues, std::vector<double> { c.expected });
        EXPECT_TRUE (recorder.states.empty());
        EXPECT_EQ (knob.getSoftStopState(), KnobComponent::SoftStopState::idle);
    }
}

TEST_F (KnobValueEditor, FocusLossCommitsAndEscapeDiscards)
{
    auto& editor = openEditor();
    type (editor, "85");
    editor.focusLost (juce::Component::focusChangedByMouseClick);
    ASSERT_TRUE (waitUntilEditorGone (knob));
    EXPECT_EQ (knob.getValue(), 85.0);
    EXPECT_EQ (recorder.hostValues, std::vector<double> { 85.0 });

    auto& second = openEditor();
    type (second, "12");
    pressKey (second, juce::KeyPress::escapeKey);
    ASSERT_TRUE (waitUntilEditorGone (knob));
    EXPECT_EQ (knob.getValue(), 85.0);
    EXPECT_TRUE (recorder.hostValues.empty());
    EXPECT_TRUE (recorder.listenerValues.empty());
}

// Each of the editor's own callbacks ends it; the editor must outlive that call. The
// wrapper reads its captures after the knob's callback returns, which AddressSanitizer
// reports as a use after free if the editor (holding the wrapper) was deleted inside.
TEST_F (KnobValueEditor, TheEditorIsFreedOnlyAfterTheCallbackThatEndsItHasReturned)
{
    enum class Ending
    {
        returnKey,
        escapeKey,
        focusLoss
    };

    for (const auto ending : { Ending::returnKey, Ending::escapeKey, Ending::focusLoss })
    {
        SCOPED_TRACE ((int) ending);
        knob.setValue (60.0, juce::dontSendNotification);
        auto& editor = openEditor();
        type (editor, "77");

        auto& callback = ending == Ending::returnKey   ? editor.onReturnKey
                         : ending == Ending::escapeKey ? editor.onEscapeKey
                                                       : editor.onFocusLost;
        ASSERT_TRUE (callback != nullptr);

        bool callbackReturned = false;
        bool editorAliveAfterCallback = false;
        callback = [knobsCallback = callback,
                    safeEditor = juce::Component::SafePointer<juce::TextEditor> (&editor),
                    &callbackReturned,
                    &editorAliveAfterCallback]
        {
            knobsCallback();
            callbackReturned = true;
            editorAliveAfterCallback = safeEditor != nullptr;
        };

        juce::Component::SafePointer<juce::TextEditor> watch (&editor);

        if (ending == Ending::returnKey)
            pressKey (editor, juce::KeyPress::returnKey);
        else if (ending == Ending::escapeKey)
            pressKey (editor, juce::KeyPress::escapeKey);
        else
            editor.focusLost (juce::Component::focusChangedByMouseClick);

        ASSERT_TRUE (waitUntilEditorGone (knob));
        EXPECT_TRUE (callbackReturned);
        EXPECT_TRUE (editorAliveAfterCallback);
        EXPECT_EQ (knob.getValue(), ending == Ending::escapeKey ? 60.0 : 77.0);

        // Off the knob at once, freed soon after.
        EXPECT_TRUE (test_support::dispatchMessagesUntil ([&watch]
                                                          { return watch == nullptr; },
                                                          5000));
    }
}

//==============================================================================
// Presses that end in the knob's own handling never reach the slider, so their drags must
// not move the value from the previous gesture's drag state.
TEST_F (KnobValueEditor, APressWhileEditingCommitsAndDragsNothing)
{
    auto& editor = openEditor();
    type (editor, "30");

    const juce::Point<float> pressAt { Geometry::cx, Geometry::cy + 60.0f };
    knob.mouseDown (makeMouseEvent (knob, pressAt));
    EXPECT_EQ (findValueEditor (knob), nullptr);
    EXPECT_EQ (knob.getValue(), 30.0);
    EXPECT_EQ (recorder.hostValues, std::vector<double> { 30.0 }); // before the press returned

    knob.mouseDrag (makeMouseEvent (knob, pressAt.translated (0.0f, -40.0f)));
    knob.mouseUp (makeMouseEvent (knob, pressAt.translated (0.0f, -40.0f), {}));
    EXPECT_EQ (knob.getValue(), 30.0);
    EXPECT_EQ (recorder.hostValues, std::vector<double> { 30.0 });
}

TEST_F (KnobValueEditor, ShiftClickReturnsToZeroAtOnceAndDragsNothing)
{
    // A plain gesture first, so the slider holds a drag state a stray drag could reuse.
    const juce::Point<float> pressAt { Geometry::cx, Geometry::cy + 60.0f };
    knob.mouseDown (makeMouseEvent (knob, pressAt));
    knob.mouseDrag (makeMouseEvent (knob, pressAt.translated (0.0f, -20.0f)));
    knob.mouseUp (makeMouseEvent (knob, pressAt.translated (0.0f, -20.0f), {}));
    ASSERT_EQ (knob.getValue(), 70.0); // 0.5 per pixel: the range over the default 250-pixel drag
    recorder.clear();

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    knob.mouseDown (makeMouseEvent (knob, pressAt, shift));
    EXPECT_EQ (knob.getValue(), 0.0);
    EXPECT_EQ (recorder.hostValues, std::vector<double> { 0.0 });
    EXPECT_EQ (recorder.listenerValues, std::vector<double> { 0.0 });

    knob.mouseDrag (makeMouseEvent (knob, pressAt.translated (0.0f, -40.0f), shift));
    knob.mouseUp (makeMouseEvent (knob, pressAt.translated (0.0f, -40.0f), juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (knob.getValue(), 0.0);
    EXPECT_EQ (recorder.hostValues, std::vector<double> { 0.0 });
    EXPECT_TRUE (recorder.states.empty());
}

TEST (KnobWithoutSize, PaintsOpensItsEditorAndCommits)
{
    KnobComponent knob (colours);
    knob.setBounds (0, 0, 0, 0);
    knob.setValue (110.0, juce::dontSendNotification);

    juce::Image image (juce::Image::ARGB, 1, 1, true);
    {
        juce::Graphics g (image);
        knob.paintEntireComponent (g, false);
    }

    doubleClick (knob, {});
    auto* editor = findValueEditor (knob);
    ASSERT_NE (editor, nullptr);
    type (*editor, "42");
    pressKey (*editor, juce::KeyPress::returnKey);
    ASSERT_TRUE (waitUntilEditorGone (knob));
    EXPECT_EQ (knob.getValue(), 42.0);

    doubleClick (knob, {});
    ASSERT_NE (findValueEditor (knob), nullptr);
    type (*findValueEditor (knob), "9");
    knob.mouseDown (makeMouseEvent (knob, {}));
    knob.mouseUp (makeMouseEvent (knob, {}, {}));
    EXPECT_EQ (knob.getValue(), 9.0);

    juce::Graphics g (image);
    knob.paintEntireComponent (g, false);
}
} // namespace
