// The drop-down menu: its layout in design units, its placement at an anchor, what clicks
// and pointer moves do, and what a rendered menu shows.
#include "widgets/DropdownMenuComponent.h"

#include "widgets/EmbeddedFonts.h"

#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
using Menu = DropdownMenuComponent;

const juce::Colour panelColour (0xfff6f9fe);
const juce::Colour hoverColour (0xffeef3fc);
const juce::Colour separatorColour (0xffc8d7f0);
const juce::Colour checkedColour (0xff5996ff);
const juce::Colour uncheckedColour (0xffdae3f3);
const juce::Colour inkColour (0xff305aa3);
const juce::Colour versionColour (0xff5996ff);

// Rows of the menu with options at 290 x 332 (one pixel per design unit).
constexpr float rowX = 150.0f;
constexpr float knobAnimationRowY = 60.0f;
constexpr float softStopRowY = 105.0f;
constexpr float websiteRowY = 160.0f;
constexpr float userGuideRowY = 210.0f;

// Everything a menu reports through its callbacks.
struct Recorder
{
    explicit Recorder (Menu& menu)
    {
        menu.onKnobAnimationChanged = [this] (bool b)
        { knobAnimation.push_back (b); };
        menu.onSoftStopChanged = [this] (bool b)
        { softStop.push_back (b); };
        menu.onAction = [this] (Menu::Action a)
        { actions.push_back (a); };
        menu.onDismiss = [this]
        { ++dismissals; };
    }

    void clear()
    {
        knobAnimation.clear();
        softStop.clear();
        actions.clear();
        dismissals = 0;
    }

    bool nothing() const { return knobAnimation.empty() && softStop.empty() && actions.empty() && dismissals == 0; }

    std::vector<bool> knobAnimation, softStop;
    std::vector<Menu::Action> actions;
    int dismissals = 0;
};

void clickAt (Menu& menu, float x, float y)
{
    menu.mouseUp (test_support::makeMouseEvent (menu, { x, y }, {}));
}

void moveTo (Menu& menu, float x, float y)
{
    menu.mouseMove (test_support::makeMouseEvent (menu, { x, y }, {}));
}

std::vector<bool> checkedStates (const Menu& menu)
{
    std::vector<bool> states;

    for (const auto& item : menu.getItems())
        states.push_back (item.checked);

    return states;
}

void expectRectangle (juce::Rectangle<float> actual, juce::Rectangle<float> expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1e-3f) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), 1e-3f) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-3f) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1e-3f) << what;
}

// Sum over an area of the largest channel difference per pixel.
int differenceIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    auto sum = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += test_support::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));

    return sum;
}

// The version text alone on the panel colour, in the given font.
juce::Image footerReference (juce::Rectangle<int> canvas, juce::Rectangle<float> area, const juce::Font& font)
{
    // Glyphs are cached by family, style and height, not by typeface: start afresh so
    // the reference really is drawn in the font given.
    juce::Typeface::clearTypefaceCache();

    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (panelColour);
    g.setColour (versionColour);
    g.setFont (font);
    g.drawText ("v1.0.7", area, juce::Justification::centred, false);
    return image;
}
} // namespace

// A menu with its options at 290 x 332, its callbacks recorded and its repaints counted.
class DropdownMenuInputTest : public testing::Test
{
protected:
    DropdownMenuInputTest()
    {
        menu.setSize (290, 332);
        repaints.reset();
    }

    Menu menu { true };
    Recorder recorded { menu };
    test_support::RepaintCounter& repaints = test_support::RepaintCounter::attachTo (menu);
};

TEST (DropdownMenuComponentTest, LaysOutRowsSeparatorsAndVersionInDesignUnits)
{
    struct Case
    {
        const char* name;
        bool showOptions;
        int width, height;
        float scale;
        juce::Rectangle<float> panel;
        std::vector<float> rowTops;       // component coordinates
        std::vector<float> separatorTops; // component coordinates
        juce::Rectangle<float> version;
    };

    const Case cases[] {
        { "options, one pixel per unit", true, 290, 332, 1.0f, { 36, 36, 218, 260 }, { 44, 89, 146, 191 }, { 138, 238 }, { 52, 256, 175, 18 } },
        { "options, extra width unused", true, 400, 332, 1.0f, { 36, 36, 218, 260 }, { 44, 89, 146, 191 }, { 138, 238 }, { 52, 256, 175, 18 } },
        { "options, two pixels per unit", true, 580, 664, 2.0f, { 72, 72, 436, 520 }, { 88, 178, 292, 382 }, { 276, 476 }, { 104, 512, 350, 36 } },
        { "links only", false, 290, 230, 1.0f, { 36, 36, 218, 158 }, { 44, 89 }, { 136 }, { 52, 154, 175, 18 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Menu menu (c.showOptions);
        EXPECT_EQ (menu.getDesignHeight(), c.showOptions ? 260.0f : 158.0f);
        menu.setSize (c.width, c.height);

        expectRectangle (menu.getPanelBounds(), c.panel, "panel");
        expectRectangle (menu.getVersionBounds(), c.version, "version");
        ASSERT_EQ (menu.getItems().size(), c.rowTops.size());

        for (size_t i = 0; i < c.rowTops.size(); ++i)
            expectRectangle (menu.getItems()[i].bounds, { c.panel.getX() + 8 * c.scale, c.rowTops[i], 202 * c.scale, 37 * c.scale }, "row");

        // Each separator is a line of the scale's thickness (at least a pixel) on the panel.
        const auto image = test_support::renderOver (menu, juce::Colours::white);

        for (const auto top : c.separatorTops)
        {
            const auto y = juce::roundToInt (top);
            const auto thickness = juce::roundToInt (c.scale);
            EXPECT_EQ (image.getPixelAt (juce::roundToInt (c.panel.getCentreX()), y - 1), panelColour) << top;

            for (int t = 0; t < thickness; ++t)
                EXPECT_EQ (image.getPixelAt (juce::roundToInt (c.panel.getCentreX()), y + t), separatorColour) << top;

            EXPECT_EQ (image.getPixelAt (juce::roundToInt (c.panel.getCentreX()), y + thickness), panelColour) << top;
        }
    }
}

TEST (DropdownMenuComponentTest, BoundsForAnchorAlignTheGivenCornerAndAddTheMargin)
{
    const Menu menu (true);
    const juce::Rectangle<float> anchor (500.0f, 20.0f, 20.0f, 20.0f);

    struct Case
    {
        const char* name;
        Menu::Placement placement;
        juce::Rectangle<int> expected;
    };

    const Case cases[] {
        // The panel's top-right corner on the anchor's: 36 pixels of margin right and above.
        { "top right", { 1, 0.0f, 0.0f, 1.0f }, { 266, -16, 290, 332 } },
        { "top left, offset, half scale", { 0, 3.0f, 4.0f, 0.5f }, { 485, 6, 145, 166 } },
        { "bottom left", { 2, 0.0f, 0.0f, 1.0f }, { 464, -256, 290, 332 } },
        { "bottom right, offset", { 3, -6.0f, 10.0f, 1.0f }, { 260, -246, 290, 332 } },
        { "unknown corner acts as top left", { 7, 0.0f, 0.0f, 1.0f }, { 464, -16, 290, 332 } },
        { "scale 0 counts as 0.01", { 1, 0.0f, 0.0f, 0.0f }, { 517, 20, 3, 3 } },
        { "negative scale counts as 0.01", { 1, 0.0f, 0.0f, -2.0f }, { 517, 20, 3, 3 } },
        { "NaN scale counts as 0.01", { 1, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN() }, { 517, 20, 3, 3 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (menu.getBoundsForAnchor (anchor, c.placement), c.expected) << c.name;
}

TEST_F (DropdownMenuInputTest, ClicksOutsideRowsDismissOrDoNothing)
{
    const auto before = checkedStates (menu);

    for (const auto& p : { juce::Point<float> (10, 10), juce::Point<float> (150, 310), juce::Point<float> (35.9f, 60) })
    {
        recorded.clear();
        repaints.reset();
        clickAt (menu, p.x, p.y);
        EXPECT_EQ (recorded.dismissals, 1) << "margin " << p.toString();
        EXPECT_TRUE (recorded.knobAnimation.empty() && recorded.softStop.empty() && recorded.actions.empty());
        EXPECT_EQ (repaints.getCount(), 0);
    }

    // Inside the panel but on no row: between two rows, on a separator, beside the rows.
    for (const auto& p : { juce::Point<float> (150, 85), juce::Point<float> (150, 138), juce::Point<float> (40, 60), juce::Point<float> (150, 250) })
    {
        recorded.clear();
        repaints.reset();
        clickAt (menu, p.x, p.y);
        EXPECT_TRUE (recorded.nothing()) << "panel " << p.toString();
        EXPECT_EQ (repaints.getCount(), 0);
    }

    EXPECT_EQ (checkedStates (menu), before);
}

TEST_F (DropdownMenuInputTest, ToggleRowsFlipAndReport)
{

    clickAt (menu, rowX, knobAnimationRowY);
    EXPECT_EQ (recorded.knobAnimation, std::vector<bool> { false });
    EXPECT_EQ (checkedStates (menu), (std::vector<bool> { false, true, false, false }));
    EXPECT_EQ (repaints.getCount(), 1);

    clickAt (menu, rowX, knobAnimationRowY);
    clickAt (menu, rowX, softStopRowY);
    EXPECT_EQ (recorded.knobAnimation, (std::vector<bool> { false, true }));
    EXPECT_EQ (recorded.softStop, std::vector<bool> { false });
    EXPECT_EQ (checkedStates (menu), (std::vector<bool> { true, false, false, false }));
    EXPECT_TRUE (recorded.actions.empty());
    EXPECT_EQ (recorded.dismissals, 0);

    // Without a callback the row still flips and repaints.
    menu.onKnobAnimationChanged = nullptr;
    repaints.reset();
    clickAt (menu, rowX, knobAnimationRowY);
    EXPECT_EQ (checkedStates (menu)[0], false);
    EXPECT_EQ (repaints.getCount(), 1);
}

TEST_F (DropdownMenuInputTest, LinkRowsReportTheirActionOnly)
{
    const auto before = checkedStates (menu);

    clickAt (menu, rowX, userGuideRowY);
    clickAt (menu, rowX, websiteRowY);

    EXPECT_EQ (recorded.actions, (std::vector<Menu::Action> { Menu::openUserGuide, Menu::openWebsite }));
    EXPECT_TRUE (recorded.knobAnimation.empty() && recorded.softStop.empty());
    EXPECT_EQ (recorded.dismissals, 0);
    EXPECT_EQ (checkedStates (menu), before);
    EXPECT_EQ (repaints.getCount(), 0);

    // The links-only menu has its rows where the option rows would be.
    Menu linksOnly (false);
    linksOnly.setSize (290, 230);
    Recorder linkRecord (linksOnly);
    clickAt (linksOnly, rowX, knobAnimationRowY);
    EXPECT_EQ (linkRecord.actions, std::vector<Menu::Action> { Menu::openWebsite });
}

TEST_F (DropdownMenuInputTest, SettersChangeTheBoxesWithoutCallbacks)
{

    menu.setSoftStopChecked (false);
    EXPECT_EQ (checkedStates (menu), (std::vector<bool> { true, false, false, false }));
    menu.setKnobAnimationChecked (false);
    EXPECT_EQ (checkedStates (menu), (std::vector<bool> { false, false, false, false }));
    EXPECT_TRUE (recorded.nothing());
    EXPECT_EQ (repaints.getCount(), 2);

    // A click starts from the state the setter left.
    clickAt (menu, rowX, softStopRowY);
    EXPECT_EQ (recorded.softStop, std::vector<bool> { true });
}

TEST_F (DropdownMenuInputTest, PointerMovesHighlightRowsAndSetTheCursor)
{
    struct Step
    {
        juce::Point<float> position;
        int hovered;
        int repaints; // since the previous step
        bool pointingHand;
    };

    const Step steps[] {
        { { rowX, knobAnimationRowY }, 0, 1, true },
        { { rowX + 40, knobAnimationRowY + 10 }, 0, 0, true }, // within the same row
        { { rowX, 85 }, -1, 1, false },                        // the gap between two rows
        { { rowX, 86 }, -1, 0, false },
        { { rowX, userGuideRowY }, 3, 1, true },
        { { rowX, websiteRowY }, 2, 1, true },
        { { 10, 10 }, -1, 1, false }, // the margin
    };

    for (const auto& step : steps)
    {
        repaints.reset();
        moveTo (menu, step.position.x, step.position.y);
        EXPECT_EQ (menu.getHoveredItem(), step.hovered) << step.position.toString();
        EXPECT_EQ (repaints.getCount(), step.repaints) << step.position.toString();
        EXPECT_TRUE (menu.getMouseCursor() == (step.pointingHand ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor)) << step.position.toString();
    }

    // Leaving always clears the highlight and repaints.
    moveTo (menu, rowX, softStopRowY);
    repaints.reset();
    menu.mouseExit (test_support::makeMouseEvent (menu, { -5.0f, -5.0f }, {}));
    EXPECT_EQ (menu.getHoveredItem(), -1);
    EXPECT_EQ (repaints.getCount(), 1);
    EXPECT_TRUE (menu.getMouseCursor() == juce::MouseCursor::NormalCursor);

    // A click leaves the highlight alone.
    moveTo (menu, rowX, knobAnimationRowY);
    clickAt (menu, rowX, knobAnimationRowY);
    EXPECT_EQ (menu.getHoveredItem(), 0);
}

TEST (DropdownMenuComponentTest, BeforeTheFirstLayoutEveryClickDismisses)
{
    Menu menu (true);
    Recorder recorded (menu);

    for (const auto& item : menu.getItems())
        EXPECT_TRUE (item.bounds.isEmpty());

    moveTo (menu, 0.0f, 0.0f);
    EXPECT_EQ (menu.getHoveredItem(), -1);

    clickAt (menu, 0.0f, 0.0f);
    clickAt (menu, rowX, knobAnimationRowY);
    EXPECT_EQ (recorded.dismissals, 2);
    EXPECT_TRUE (recorded.knobAnimation.empty() && recorded.actions.empty());
}

TEST (DropdownMenuComponentTest, RenderedMenuShowsBoxesIconsShadowAndTheEmbeddedFooterFace)
{
    Menu menu (true);
    menu.setSize (290, 332);
    moveTo (menu, rowX, websiteRowY);

    juce::Typeface::clearTypefaceCache();
    const auto image = menu.createComponentSnapshot (menu.getLocalBounds());
    test_support::saveForInspection (image.rescaled (870, 996, juce::Graphics::lowResamplingQuality), "menu");

    // Outside the panel only the shadow, which falls mostly below it.
    EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (150, 300).getAlpha(), image.getPixelAt (150, 32).getAlpha());
    EXPECT_GT (image.getPixelAt (150, 300).getAlpha(), 20);

    // Both check boxes checked: box fill beside the tick, the tick in its middle. The
    // boxes are 16 pixels square, 24 pixels left of the row's right edge (246).
    for (const auto rowTop : { 44, 89 })
    {
        const auto boxTop = rowTop + 10; // and a half
        EXPECT_EQ (image.getPixelAt (225, boxTop + 12), checkedColour) << rowTop;
        EXPECT_GT (image.getPixelAt (229, boxTop + 11).getRed(), 180) << "tick " << rowTop;
        EXPECT_LT (image.getPixelAt (222, boxTop + 8).getRed(), 80) << "outline " << rowTop;
    }

    // The hovered row is highlighted, the others are not.
    EXPECT_EQ (image.getPixelAt (200, 148), hoverColour);
    EXPECT_EQ (image.getPixelAt (200, 193), panelColour);

    // Icons: ink in the 17-pixel boxes 25 pixels left of the rows' right edges; the life
    // ring's hole shows the panel.
    auto inkPixels = [&image] (int left, int top)
    {
        auto count = 0;

        for (int y = top; y < top + 17; ++y)
            for (int x = left; x < left + 17; ++x)
                count += test_support::colourDistance (image.getPixelAt (x, y), inkColour) < 40 ? 1 : 0;

        return count;
    };

    EXPECT_GT (inkPixels (221, 156), 25);
    EXPECT_GT (inkPixels (221, 201), 60);
    const juce::Point<int> ringCentre (231, 211);
    EXPECT_LT (test_support::colourDistance (image.getPixelAt (ringCentre.x, ringCentre.y), panelColour), 40);
    EXPECT_EQ (image.getPixelAt (ringCentre.x, ringCentre.y - 6), inkColour);

    // The footer is drawn in the embedded Rubik Medium face: its pixels are those of that
    // face and far from the default face's, which is also what the system "Rubik" name
    // gives where no such font is installed.
    const auto footer = menu.getVersionBounds();
    const auto area = footer.getSmallestIntegerContainer().expanded (0, 2);
    auto embedded = loadTypefaceFromBinaryData ("Rubik-Medium");
    ASSERT_NE (embedded, nullptr);

    const auto withEmbedded = footerReference (image.getBounds(), footer, juce::Font (embedded).withHeight (18.0f));
    const auto withDefault = footerReference (image.getBounds(), footer, juce::Font (18.0f));
    const auto withSystemName = footerReference (image.getBounds(), footer, juce::Font ("Rubik", "Medium", 18.0f));
    test_support::saveForInspection (withDefault.getClippedImage (area).rescaled (area.getWidth() * 4, area.getHeight() * 4), "menu-footer-default");
    test_support::saveForInspection (image.getClippedImage (area).rescaled (area.getWidth() * 4, area.getHeight() * 4), "menu-footer");

    const auto inkOfText = differenceIn (withEmbedded, footerReference (image.getBounds(), footer, juce::Font (embedded).withHeight (0.1f)), area);
    const auto fromEmbedded = differenceIn (image, withEmbedded, area);
    const auto fromDefault = differenceIn (image, withDefault, area);
    const auto fromSystemName = differenceIn (image, withSystemName, area);
    EXPECT_GT (inkOfText, 5000) << "the text must leave a mark to compare";
    EXPECT_LT (fromEmbedded, inkOfText / 50);
    EXPECT_GT (fromDefault, inkOfText / 4);
    EXPECT_GT (fromSystemName, inkOfText / 4);
}

TEST (DropdownMenuIcons, TheWebsitePointerHasItsTipUpAndLeftWithFourStrokesAroundItInsideItsBox)
{
    Menu menu (true);
    menu.setSize (290, 332);
    const auto& row = menu.getItems()[2];
    ASSERT_EQ (row.label, "Official website");

    // The icon's 17-pixel box, 25 pixels left of the row's right edge and centred in the
    // row, drawn eight times over with two pixels of the row around it.
    const juce::Rectangle<int> box (juce::roundToInt (row.bounds.getRight()) - 25, juce::roundToInt (row.bounds.getY()) + 10, 17, 17);
    constexpr int zoom = 8;
    constexpr int margin = 2 * zoom;
    const auto image = menu.createComponentSnapshot (box.expanded (2), true, (float) zoom);
    ASSERT_EQ (image.getWidth(), 21 * zoom);
    test_support::saveForInspection (image, "menu-website-icon");

    // Ink: at least half covered by the icon's colour over the panel's (red 0x30 over 0xf6).
    const auto isInk = [&image] (int x, int y)
    { return image.getPixelAt (x, y).getRed() < (0x30 + 0xf6) / 2; };

    // Nothing outside the box.
    auto inkOutside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isInk (x, y) && ! juce::Rectangle<int> (margin, margin, 17 * zoom, 17 * zoom).contains (x, y))
                ++inkOutside;
    EXPECT_EQ (inkOutside, 0);

    // The ink nearest the box's top-left corner is the pointer's tip, at (1.7, 1.7) of the
    // icon's 15.1889 units.
    const auto pixelsPerUnit = 17.0f * (float) zoom / 15.1889f;
    const auto tipInPixels = (float) margin + 1.7f * pixelsPerUnit;
    juce::Point<int> nearest { image.getWidth(), image.getHeight() };
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isInk (x, y) && x + y < nearest.x + nearest.y)
                nearest = { x, y };
    EXPECT_NEAR ((float) nearest.x, tipInPixels, 0.4f * pixelsPerUnit) << nearest.toString();
    EXPECT_NEAR ((float) nearest.y, tipInPixels, 0.4f * pixelsPerUnit) << nearest.toString();

    // Five separate marks: the pointer, which holds the tip, and four strokes around it,
    // each nearer the tip than the pointer's far end.
    std::vector<int> mark ((size_t) (image.getWidth() * image.getHeight()), -1);
    std::vector<std::vector<juce::Point<int>>> marks;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (! isInk (x, y) || mark[(size_t) (y * image.getWidth() + x)] >= 0)
                continue;

            marks.emplace_back();
            std::vector<juce::Point<int>> pending { { x, y } };
            mark[(size_t) (y * image.getWidth() + x)] = (int) marks.size() - 1;

            while (! pending.empty())
            {
                const auto p = pending.back();
                pending.pop_back();
                marks.back().push_back (p);

                for (const auto& q : { p.translated (1, 0), p.translated (-1, 0), p.translated (0, 1), p.translated (0, -1) })
                {
                    if (! image.getBounds().contains (q) || ! isInk (q.x, q.y) || mark[(size_t) (q.y * image.getWidth() + q.x)] >= 0)
                        continue;

                    mark[(size_t) (q.y * image.getWidth() + q.x)] = (int) marks.size() - 1;
                    pending.push_back (q);
                }
            }
        }

    ASSERT_EQ (marks.size(), 5u);
    const auto pointer = mark[(size_t) (nearest.y * image.getWidth() + nearest.x)];
    const auto reachFromTip = [tip = juce::Point<float> (tipInPixels, tipInPixels)] (const std::vector<juce::Point<int>>& points)
    {
        auto reach = 0.0f;
        for (const auto& p : points)
            reach = std::max (reach, p.toFloat().getDistanceFrom (tip));
        return reach;
    };

    for (size_t i = 0; i < marks.size(); ++i)
    {
        if ((int) i == pointer)
            continue;

        EXPECT_LT (marks[i].size(), marks[(size_t) pointer].size() / 4) << "stroke " << i << " is short";
        EXPECT_LT (reachFromTip (marks[i]), 0.6f * reachFromTip (marks[(size_t) pointer])) << "stroke " << i << " is near the tip";
    }
}
