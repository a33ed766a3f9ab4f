/*
 * Lays out, paints and handles clicks for a menu panel measured in design units. The panel is 218
 * units wide and getDesignHeight tall, with a 36-unit transparent margin on every side for its
 * drop shadow. getBoundsForAnchor turns a placement and a scale into component bounds. resized
 * then recovers the scale from those bounds, places each row, separator and the version in pixels,
 * and sizes the fonts, so paint and the mouse handlers only read the stored rectangles. Rows live
 * in items, built once in the constructor, and each toggle row's checked flag is kept in step with
 * its option field.
 */
#include "widgets/DropdownMenuComponent.h"

#include "update/VendorSite.h"
#include "widgets/EmbeddedFonts.h"

#include <algorithm>

namespace
{
// The panel paints with these fixed values rather than with a ColourPalette.
const juce::Colour panelColour { 0xfff6f9fe };
const juce::Colour hoveredRowColour { 0xffeef3fc };
const juce::Colour inkColour { 0xff305aa3 }; // row text, icons, check-box outline
const juce::Colour checkedBoxColour { 0xff5996ff };
const juce::Colour uncheckedBoxColour { 0xffdae3f3 };
const juce::Colour tickColour { 0xfffafcfe };
const juce::Colour separatorColour { 0xffc8d7f0 };
const juce::Colour versionColour { 0xff5996ff };
const juce::Colour shadowColour { 0xff91a5ca };

// These labels are also how mouseUp and setToggleRowsChecked tell which option a toggle row
// belongs to, so renaming one changes its matching too.
const juce::String knobAnimationLabel { "Knob animation" };
const juce::String softStopLabel { "Soft stop at 100%" };

// At scale 1 a panel with options takes 218 + 2 × 36 = 290 by 260 + 72 = 332 pixels.
constexpr float panelWidthInUnits = 218.0f;
constexpr float marginInUnits = 36.0f;

// A pointer arrow with its tip up and left at (1.7, 1.7), its tail towards the far corner,
// and four short rounded strokes around the tip on either side of it, in the square from 0
// to 15.1889.
constexpr const char* websiteIconPath = "M1.7 1.7L12.0238 6.3669L8.4175 6.7205L13.5794 11.8823A1.2 1.2 0 0 1 11.8823 13.5794L6.7205 8.4175L6.3669 12.0238ZM4.6 1.9L4.6 0.7A0.6 0.6 0 0 1 5.8 0.7L5.8 1.9A0.6 0.6 0 0 1 4.6 1.9ZM1.9 5.8L0.7 5.8A0.6 0.6 0 0 1 0.7 4.6L1.9 4.6A0.6 0.6 0 0 1 1.9 5.8ZM7.5757 1.8757L8.8757 0.5757A0.6 0.6 0 0 1 9.7243 1.4243L8.4243 2.7243A0.6 0.6 0 0 1 7.5757 1.8757ZM2.7243 8.4243L1.4243 9.7243A0.6 0.6 0 0 1 0.5757 8.8757L1.8757 7.5757A0.6 0.6 0 0 1 2.7243 8.4243Z";
constexpr float websiteIconExtent = 0.065837555f; // 1 / 15.1889

// A life ring in the square from 0 to 14.625: the disc, its hole, and the two side
// segments hollowed out, so the top and bottom segments stand out between diagonal cuts.
constexpr const char* userGuideIconPath = "M14.625 7.3125A7.3125 7.3125 0 1 1 0 7.3125A7.3125 7.3125 0 1 1 14.625 7.3125ZM9.5625 7.3125A2.25 2.25 0 1 0 5.0625 7.3125A2.25 2.25 0 1 0 9.5625 7.3125ZM10.1515 5.5342L12.2036 3.4821A6.2125 6.2125 0 0 1 12.2036 11.1429L10.1515 9.0908A3.35 3.35 0 0 0 10.1515 5.5342ZM4.4735 5.5342L2.4214 3.4821A6.2125 6.2125 0 0 0 2.4214 11.1429L4.4735 9.0908A3.35 3.35 0 0 1 4.4735 5.5342Z";
constexpr float userGuideIconExtent = 0.08f;

// An embedded face when one loads, else the system's family of that name.
juce::Font makeMenuFont (const juce::String& fileName, const juce::String& style)
{
    // Matches a resource whose name without extension equals fileName, ignoring case; the height
    // of 1 is replaced in layoutPanel.
    if (auto typeface = loadTypefaceFromBinaryData (fileName))
        return juce::Font (typeface);

    return juce::Font ("Rubik", style, 1.0f);
}

juce::Path makeUserGuideIcon()
{
    // The path's coordinates run from 0 to 14.625; drawUserGuideIcon maps them into a box.
    auto path = juce::Drawable::parseSVGPath (userGuideIconPath);
    path.setUsingNonZeroWinding (false); // the hole and the hollows, whatever their direction
    return path;
}
} // namespace

DropdownMenuComponent::DropdownMenuComponent (bool shouldShowOptions)
    : showOptions (shouldShowOptions),
      rowFont (makeMenuFont ("Rubik-Regular", "Regular")),
      footerFont (makeMenuFont ("Rubik-Medium", "Medium")),
      websiteIcon (juce::Drawable::parseSVGPath (websiteIconPath)),
      userGuideIcon (makeUserGuideIcon())
{
    // Not opaque, because the margin around the panel shows only the shadow and what lies behind
    // must show through.
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // Rows are built only here, so the option flags' starting values, both true, become the toggle
    // rows' first ticks.
    rebuildItems();
}

DropdownMenuComponent::~DropdownMenuComponent() = default;

void DropdownMenuComponent::rebuildItems()
{
    items.clear();

    if (showOptions)
    {
        // The 0 action is never read for toggle rows; paintItems and mouseUp read the action only
        // for links.
        items.push_back ({ knobAnimationLabel, toggle, 0, knobAnimationChecked, {} });
        items.push_back ({ softStopLabel, toggle, 0, softStopChecked, {} });
    }

    // Links come after the toggles, so with options the indices run toggle, toggle, link, link,
    // and layoutPanel's separator after index 1 falls between the two groups.
    items.push_back ({ "Official website", link, openWebsite, false, {} });
    items.push_back ({ "User guide", link, openUserGuide, false, {} });
}

void DropdownMenuComponent::setKnobAnimationChecked (bool checked)
{
    knobAnimationChecked = checked;
    // With options hidden no row matches, and only the flag changes.
    setToggleRowsChecked (knobAnimationLabel, checked);
}

void DropdownMenuComponent::setSoftStopChecked (bool checked)
{
    softStopChecked = checked;
    setToggleRowsChecked (softStopLabel, checked);
}

void DropdownMenuComponent::setToggleRowsChecked (const juce::String& label, bool checked)
{
    // Every matching toggle row is set, though rebuildItems adds at most one per label.
    for (auto& item : items)
        if (item.kind == toggle && item.label == label)
            item.checked = checked;

    repaint();
}

float DropdownMenuComponent::getDesignHeight() const
{
    // Each row takes 45 units, the 20 or 8 covers the top gap plus the options separator's space,
    // and 60 holds the footer. Example: with options 45 × 4 + 20 + 60 = 260; without them 45 × 2 +
    // 8 + 60 = 158.
    return 45.0f * (float) items.size() + (showOptions ? 20.0f : 8.0f) + 60.0f;
}

juce::Rectangle<int> DropdownMenuComponent::getBoundsForAnchor (juce::Rectangle<float> anchor, const Placement& placement) const
{
    // Any scale under 0.01 becomes 0.01, so width and height stay positive.
    const auto scale = placement.scale >= 0.01f ? placement.scale : 0.01f; // NaN too
    const auto width = panelWidthInUnits * scale;
    const auto height = getDesignHeight() * scale;

    auto x = anchor.getX() + placement.offsetX;
    auto y = anchor.getY() + placement.offsetY;

    // Right-hand corners line up the panel's right edge with the anchor's and bottom corners its
    // bottom edge; the offsets apply either way.
    if (placement.corner == 1 || placement.corner == 3)
        x = anchor.getRight() + placement.offsetX - width;

    if (placement.corner == 2 || placement.corner == 3)
        y = anchor.getBottom() + placement.offsetY - height;

    // The margin is added on all sides. Example: corner 3, anchor right 500 and bottom 100, no
    // offsets, scale 1, options shown: x = 282 and y = −160, giving (246, −196, 290, 332).
    const auto margin = marginInUnits * scale;
    return { juce::roundToInt (x - margin),
             juce::roundToInt (y - margin),
             juce::roundToInt (std::max (width + 2.0f * margin, 0.0f)),
             juce::roundToInt (std::max (height + 2.0f * margin, 0.0f)) };
}

void DropdownMenuComponent::resized()
{
    layoutPanel();
}

void DropdownMenuComponent::layoutPanel()
{
    const auto designHeight = getDesignHeight();
    // Inverts getBoundsForAnchor, taking the scale at which panel plus margins fit along the
    // tighter axis. Bounds of 290 × 332 with options give scale 1.
    const auto scale = std::min ((float) getHeight() / (designHeight + 2.0f * marginInUnits),
                                 (float) getWidth() / (panelWidthInUnits + 2.0f * marginInUnits));

    panelBounds = { marginInUnits * scale, marginInUnits * scale, panelWidthInUnits * scale, designHeight * scale };
    shade::configureDropShadow (panelShadow, shadowColour, 24.0f * scale, { 2.0f * scale, 6.0f * scale });

    const auto unitX = panelBounds.getWidth() / panelWidthInUnits;
    const auto unitY = panelBounds.getHeight() / designHeight;
    const auto left = panelBounds.getX();
    const auto top = panelBounds.getY();

    // Separator positions stay in design units from the panel's top; drawSeparator converts them.
    optionsSeparatorY = 0.0f;
    footerSeparatorY = 0.0f;
    // Rows are 37 units tall on a 45-unit step, so an 8-unit gap lies between rows and
    // getItemIndexAt returns −1 there.
    auto y = 8.0f;

    for (size_t i = 0; i < items.size(); ++i)
    {
        items[i].bounds = { left + 8.0f * unitX, top + y * unitY, 202.0f * unitX, 37.0f * unitY };
        y += 45.0f;

        // With options, the separator after the second row lands at 98 + 4 = 102, and the link
        // rows start at 110 and 155.
        if (showOptions && i == 1)
        {
            optionsSeparatorY = y + 4.0f;
            y += 12.0f;
        }
    }

    // Example with options: y is 200 after the rows, so the version box starts at 220, the footer
    // separator sits at 202 and the box ends at 238 of 260. Without options the same steps give
    // 118, 100 and 136 of 158.
    y += 20.0f;
    footerSeparatorY = y - 18.0f;
    versionBounds = { left + 16.0f * unitX, top + y * unitY, 175.0f * unitX, 18.0f * unitY };

    // The fonts follow the layout, so painting only selects them.
    const auto drawingScale = getDrawingScale();
    rowFont.setHeight (20.0f * drawingScale);
    footerFont.setHeight (18.0f * drawingScale);
}

float DropdownMenuComponent::getDrawingScale() const
{
    // Both ratios give layoutPanel's scale, since panelBounds was built from it.
    return std::min (panelBounds.getHeight() / getDesignHeight(), panelBounds.getWidth() / panelWidthInUnits);
}

void DropdownMenuComponent::paint (juce::Graphics& g)
{
    juce::Path panel;
    // The shadow is drawn first, then the panel over it, then the rows, separators and footer on
    // top.
    panel.addRoundedRectangle (panelBounds, 8.0f * getDrawingScale());

    panelShadow.render (g, panel);
    g.setColour (panelColour);
    g.fillPath (panel);

    paintItems (g);

    // The options separator is placed only when options are shown; otherwise its y stays 0.
    if (showOptions)
        drawSeparator (g, optionsSeparatorY);

    drawSeparator (g, footerSeparatorY);
    paintFooter (g);
}

void DropdownMenuComponent::paintItems (juce::Graphics& g)
{
    const auto scale = getDrawingScale();

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto& bounds = item.bounds;

        // Only the hovered row gets a background; hoveredItem is −1 when no row is hovered.
        if ((int) i == hoveredItem)
        {
            g.setColour (hoveredRowColour);
            g.fillRoundedRectangle (bounds, 4.0f * scale);
        }

        g.setFont (rowFont);
        g.setColour (inkColour);
        // The label's box ends 48 units before the row's right edge, clear of the icon or check
        // box, and its width is clamped at zero. Text that doesn't fit is cut, not ellipsised.
        g.drawText (item.label,
                    juce::Rectangle<float> (bounds.getX() + 8.0f * scale,
                                            bounds.getY(),
                                            std::max (bounds.getWidth() - 48.0f * scale, 0.0f),
                                            bounds.getHeight()),
                    juce::Justification::centredLeft,
                    false);

        if (item.kind == link)
        {
            const auto size = 17.0f * scale;
            // The 17-unit box has its right edge 8 units inside the row and is centred vertically,
            // as is the 16-unit check box below.
            const juce::Rectangle<float> box (bounds.getRight() - 25.0f * scale, bounds.getY() + (bounds.getHeight() - size) * 0.5f, size, size);

            // Any link action other than openWebsite draws the guide icon.
            if (item.action == openWebsite)
                drawWebsiteIcon (g, box);
            else
                drawUserGuideIcon (g, box);
        }
        else if (item.kind == toggle)
        {
            const auto size = 16.0f * scale;
            drawCheckbox (g,
                          { bounds.getRight() - 24.0f * scale, bounds.getY() + (bounds.getHeight() - size) * 0.5f, size, size },
                          item.checked);
        }
    }
}

void DropdownMenuComponent::drawSeparator (juce::Graphics& g, float yInDesignUnits)
{
    const auto unitX = panelBounds.getWidth() / panelWidthInUnits;
    const auto unitY = panelBounds.getHeight() / getDesignHeight();

    g.setColour (separatorColour);
    // The line is at least one pixel tall however small the scale.
    g.fillRect (juce::Rectangle<float> (panelBounds.getX() + 8.0f * unitX,
                                        panelBounds.getY() + yInDesignUnits * unitY,
                                        202.0f * unitX,
                                        std::max (getDrawingScale(), 1.0f)));
}

void DropdownMenuComponent::drawCheckbox (juce::Graphics& g, juce::Rectangle<float> box, bool checked)
{
    const auto scale = getDrawingScale();

    g.setColour (checked ? checkedBoxColour : uncheckedBoxColour);
    g.fillRoundedRectangle (box, 3.0f * scale);
    g.setColour (inkColour);
    // The outline is at least one pixel wide as well.
    g.drawRoundedRectangle (box, 3.0f * scale, std::max (scale, 1.0f));

    if (! checked)
        return;

    juce::Path tick;
    // Tick points are in the 16-unit box's own units, scaled like everything else.
    tick.startNewSubPath (box.getX() + 4.0f * scale, box.getY() + 8.0f * scale);
    tick.lineTo (box.getX() + 7.5f * scale, box.getY() + 11.3f * scale);
    tick.lineTo (box.getX() + 12.5f * scale, box.getY() + 5.2f * scale);

    g.setColour (tickColour);
    g.strokePath (tick, juce::PathStrokeType (1.3f * scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void DropdownMenuComponent::drawWebsiteIcon (juce::Graphics& g, juce::Rectangle<float> box)
{
    g.setColour (inkColour);
    // Maps the icon's 0 to 15.1889 square onto box: x' = x × width / 15.1889 + box.x, and the same
    // for y, so the icon fills the 17-unit box.
    g.fillPath (websiteIcon,
                juce::AffineTransform (box.getWidth() * websiteIconExtent, 0.0f, box.getX(), 0.0f, box.getHeight() * websiteIconExtent, box.getY()));
}

void DropdownMenuComponent::drawUserGuideIcon (juce::Graphics& g, juce::Rectangle<float> box)
{
    // The ring is 1.17 times the shrunk box, so it reaches past its right and bottom edges.
    const auto shrunk = box.reduced (1.6875f * getDrawingScale());

    g.setColour (inkColour);
    // At scale 1 the box shrinks from 17 to 13.625 units, starting 1.6875 in. The ring then spans
    // 13.625 × 1.17 ≈ 15.94 and ends near 17.6.
    g.fillPath (userGuideIcon,
                juce::AffineTransform (shrunk.getWidth() * userGuideIconExtent, 0.0f, shrunk.getX(), 0.0f, shrunk.getHeight() * userGuideIconExtent, shrunk.getY()));
}

void DropdownMenuComponent::paintFooter (juce::Graphics& g)
{
    g.setFont (footerFont);
    g.setColour (versionColour);
    // Prefixes a v to the build's version, centred in the box from layoutPanel.
    g.drawText (juce::String ("v") + Update::currentPluginVersion, versionBounds, juce::Justification::centred, false);
}

int DropdownMenuComponent::getItemIndexAt (juce::Point<float> p) const
{
    // Returns the first row whose bounds hold the point, or −1. Rows never overlap, so at most one
    // matches.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].bounds.contains (p))
            return (int) i;

    return -1;
}

void DropdownMenuComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto index = getItemIndexAt (e.position);

    // Repaints only when the hover moves to another row or off all rows.
    if (index != hoveredItem)
    {
        hoveredItem = index;
        repaint();
    }

    // Every row is clickable, so any row shows a pointing hand.
    setMouseCursor (index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void DropdownMenuComponent::mouseExit (const juce::MouseEvent&)
{
    hoveredItem = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void DropdownMenuComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;

    // The margin belongs to the component but not to the panel. A release there, in the shadow
    // area, dismisses the menu instead of picking a row.
    if (! panelBounds.contains (p))
    {
        if (onDismiss)
            onDismiss();

        return;
    }

    const auto index = getItemIndexAt (p);

    // Clicks inside the panel but between rows, on a separator or on the version do nothing.
    if (index < 0 || index >= (int) items.size())
        return;

    auto& item = items[(size_t) index];

    if (item.kind == link)
    {
        // The stored int goes back to Action; rebuildItems stores only openWebsite or
        // openUserGuide.
        if (onAction)
            onAction (static_cast<Action> (item.action));

        return;
    }

    // The row flips first, then its label picks which option field to mirror and which callback to
    // call. A toggle with any other label would flip without calling anything.
    item.checked = ! item.checked;
    std::function<void (bool)>* callback = nullptr;

    if (item.label == knobAnimationLabel)
    {
        knobAnimationChecked = item.checked;
        callback = &onKnobAnimationChanged;
    }
    else if (item.label == softStopLabel)
    {
        softStopChecked = item.checked;
        callback = &onSoftStopChanged;
    }

    // Empty std::function callbacks are skipped.
    if (callback != nullptr && *callback)
        (*callback) (item.checked);

    repaint();
}
