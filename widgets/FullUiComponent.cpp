/*
 * Fits a canvas of the design's shape into the window, centred with letterbox bars, and places the
 * widgets, the menu button, the dropdown and the update notice on it in design units scaled to the
 * canvas. resized sets the canvas and the dirty flags; paint then rebuilds whatever is dirty. The
 * background is four small gradient layers, rendered once per size and blended by weights that
 * updateGlow derives from the knob value, then stretched over the window. The two title words are
 * drawn once per size into full-resolution images. The menu's two options are read from the
 * settings file on construction and stored again whenever the menu changes them.
 */
#include "widgets/FullUiComponent.h"

#include "editor/SettingsFile.h"
#include "editor/WindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
// Canvas height per unit of width (534 / 746.5), used when the window is narrower than the canvas
// shape.
constexpr float inverseAspectRatio = 0.7153383f;
constexpr juce::uint32 letterboxColour = 0xff1a1a1a;

// Horizontal design value k scaled to a width of w0 pixels, and vertical to h0.
float acrossWidth (float w0, float k) noexcept { return w0 * (k / FullUiComponent::designWidth); }
// For example, at w0 = 1493 (twice the design width), k = 355.5 gives 711 pixels.
float acrossHeight (float h0, float k) noexcept { return h0 * (k / FullUiComponent::designHeight); }

// A transparent image of the area's size; the area's position is ignored.
juce::Image makeClearedImage (juce::Rectangle<int> area)
{
    return juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::NativeImageType());
}

// Integer bounds with a 2-pixel margin on every side, so anti-aliased edges are not cut: (10.3,
// 5.7, 20, 10) contains to (10, 5, 21, 11) and grows to (8, 3, 25, 15).
juce::Rectangle<int> grownContainer (juce::Rectangle<float> area)
{
    const auto r = area.getSmallestIntegerContainer();
    return { r.getX() - 2, r.getY() - 2, std::max (0, r.getWidth() + 4), std::max (0, r.getHeight() + 4) };
}

// The radial gradient runs from the centre (0, 0) out to radius 1, and the transform maps that
// unit circle onto the ellipse.
void fillEllipticalGlow (juce::Graphics& g, std::vector<GradientStop> stops, const juce::AffineTransform& unitCircleToEllipse)
{
    g.setGradientFill (makeGradient (stops, 1.0f, { 0.0f, 0.0f }, { 1.0f, 0.0f }, true));
    g.addTransform (unitCircleToEllipse);
    // The 4 x 4 square reaches past the unit circle, so the area outside the ellipse takes the
    // last stop's colour.
    g.fillRect (juce::Rectangle<float> (-2.0f, -2.0f, 4.0f, 4.0f));
    // Undoes the ellipse transform so that later drawing on g is not distorted.
    g.addTransform (unitCircleToEllipse.inverted());
}
} // namespace

juce::ColourGradient makeGradient (const std::vector<GradientStop>& stops, float opacity, juce::Point<float> p1, juce::Point<float> p2, bool radial)
{
    // With no stops there is nothing to anchor the endpoints, so a default gradient is returned.
    if (stops.empty())
        return {};

    juce::ColourGradient gradient (stops.front().colour.withMultipliedAlpha (opacity), p1, stops.back().colour.withMultipliedAlpha (opacity), p2, radial);

    // Each stop, including the first and the last, is also placed at its own position, so stops
    // need not sit at 0 and 1.
    for (const auto& stop : stops)
        gradient.addColour (stop.position, stop.colour.withMultipliedAlpha (opacity));

    return gradient;
}

void openUrl (const juce::String& url)
{
    if (url.isNotEmpty())
        juce::URL (url).launchInDefaultBrowser();
}

//==============================================================================
FullUiComponent::FullUiComponent (const ColourPalette& p, const juce::String& updateUrl)
    : palette (p),
      wave (palette),
      knob (palette),
      meter (palette, makeMeterScale()),
      outputSlider (palette, makeOutputSliderSpec()),
      menu (true),
      fonts (getSharedFonts()),
      updateCheckUrl (updateUrl)
{
    // The widgets, including wave, were built from the palette member, which is declared before
    // them and so is already set.
    addAndMakeVisible (wave);
    addAndMakeVisible (knob);
    addAndMakeVisible (meter);
    addAndMakeVisible (outputSlider);
    // The menu is added hidden; setMenuOpen shows it.
    addChildComponent (menu);

    // Releases over any of these reach mouseUp here too, so a release outside the open
    // menu closes it.
    for (auto* child : std::initializer_list<juce::Component*> { &wave, &knob, &meter, &outputSlider })
        child->addMouseListener (this, false);

    // These three promise JUCE that they draw only inside their bounds, so no clip region is set
    // for their paint.
    knob.setPaintingIsUnclipped (true);
    meter.setPaintingIsUnclipped (true);
    outputSlider.setPaintingIsUnclipped (true);

    // The letterbox and the background cover every pixel, so what lies beneath (the
    // editor's black) is left unpainted.
    setOpaque (true);

    // Knob changes drive the background glow through sliderValueChanged; the destructor removes
    // this listener again.
    knob.addListener (this);

    {
        // The scope releases the settings object as soon as both options are read; a missing key
        // falls back to enabled.
        const auto settings = openSettingsFile();
        setKnobAnimationEnabled (settings->getBoolValue (SettingsKeys::knobAnimationEnabled, true));
        setSoftStopAt100Enabled (settings->getBoolValue (SettingsKeys::softStopAt100Enabled, true));
    }

    menu.setKnobAnimationChecked (knobAnimationEnabled);
    menu.setSoftStopChecked (knob.isSoftStopEnabled());
    updateMenuBounds();

    // Unlike the plain setters, the menu callbacks also store the choice, so the settings file
    // changes only on a user toggle.
    menu.onKnobAnimationChanged = [this] (bool enabled)
    {
        setKnobAnimationEnabled (enabled);
        saveBoolSetting (SettingsKeys::knobAnimationEnabled, enabled);
    };
    menu.onSoftStopChanged = [this] (bool enabled)
    {
        setSoftStopAt100Enabled (enabled);
        saveBoolSetting (SettingsKeys::softStopAt100Enabled, enabled);
    };
    menu.onAction = [this] (DropdownMenuComponent::Action action)
    { handleMenuAction (action); };
    menu.onDismiss = [this]
    { setMenuOpen (false); };

    setWantsKeyboardFocus (true);

    // Started last, after the menu, the fonts and the URL are set, because a result lays out the
    // notice.
    startUpdateCheck();
}

FullUiComponent::~FullUiComponent()
{
    knob.removeListener (this);
}

//==============================================================================
void FullUiComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Any size change invalidates the background layers and the title images, which are drawn at
    // pixel size.
    backgroundDirty = true;
    titleDirty = true;

    // With an empty window the fields are cleared, so updateMenuBounds and layoutUpdateNotice bail
    // out and paint falls back to the plain fills.
    if (width <= 0 || height <= 0)
    {
        // Nothing to lay out: the paint draws only the letterbox.
        designBounds = {};
        menuButtonBounds = {};
        wave.centre = {};
        wave.radius = 0.0f;
        for (auto* child : std::initializer_list<juce::Component*> { &wave, &knob, &meter, &outputSlider })
            child->setBounds ({});
        layoutUpdateNotice();
        return;
    }

    auto w0 = (float) width;
    auto h0 = (float) height;

    // Too wide: the height limits the canvas. Otherwise the width does, and the height follows
    // from the design ratio.
    if (w0 / h0 > editorAspectRatioFloat)
        w0 = h0 * editorAspectRatioFloat;
    else
        h0 = w0 * inverseAspectRatio;

    const auto designW = juce::roundToInt (w0);
    const auto designH = juce::roundToInt (h0);
    // Centred: a canvas 800 pixels wide in a 1000-wide window starts at x = 100.
    designBounds = { (width - designW) / 2, (height - designH) / 2, designW, designH };

    const auto x = (float) designBounds.getX();
    const auto y = (float) designBounds.getY();

    wave.setBounds (designBounds);
    wave.geometryFromParent = true;
    // The wave covers the whole canvas, so its centre is in canvas coordinates: horizontally
    // centred, 276.5 units down.
    wave.centre = { w0 * 0.5f, acrossHeight (h0, 276.5f) };
    // The radius is half of the smaller of the two scaled extents, so the circle stays round when
    // rounding skews the canvas.
    wave.radius = 0.5f * std::min (acrossWidth (w0, 355.5f), acrossHeight (h0, 341.0f));

    // Each edge and size is rounded separately from design units to pixels, offset by the canvas
    // origin.
    const auto place = [&] (juce::Component& child, float left, float top, float w, float h)
    {
        child.setBounds (juce::roundToInt (x + acrossWidth (w0, left)),
                         juce::roundToInt (y + acrossHeight (h0, top)),
                         juce::roundToInt (acrossWidth (w0, w)),
                         juce::roundToInt (acrossHeight (h0, h)));
    };

    place (meter, 0.0f, 128.25f, 149.0f, 297.0f);
    place (knob, 224.25f, 127.5f, 298.0f, 298.0f);
    place (outputSlider, 551.0f, 134.0f, 195.5f, 285.5f);

    // A square sized from the height units, 725 units across and 11 down, kept in component
    // coordinates as floats.
    const auto buttonSize = acrossHeight (h0, 20.0f);
    menuButtonBounds = { x + acrossWidth (w0, 725.0f), y + acrossHeight (h0, 11.0f), buttonSize, buttonSize };

    layoutUpdateNotice();
    // Run after menuButtonBounds is set, because the menu is anchored to the button.
    updateMenuBounds();
}

//==============================================================================
void FullUiComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &knob)
        updateGlow();
}

void FullUiComponent::updateGlow()
{
    // Above 100 the glow rises: a smoothstep up to 115, then a second curve up to 125, where t
    // reaches 1.
    const auto v = (float) knob.getValue();
    float blend = 0.0f, blue = 0.0f, violet = 0.0f;

    if (v > 100.0f && v <= 115.0f)
    {
        // For example, v = 107.5 gives t = 0.5 and b = 0.5, so blend = 0.5, blue = 0.2 and violet
        // = 0.065.
        const auto t = juce::jlimit (0.0f, 1.0f, (v - 100.0f) * 0.06666667f);
        const auto b = (3.0f - 2.0f * t) * t * t;
        blend = b;
        blue = 0.4f * b;
        violet = 0.13f * b;
    }
    else if (v > 115.0f)
    {
        // At 115 (t = 0) this meets the first curve at 0.4 and 0.13, and at 125 (t = 1) it reaches
        // blue 0.55 and violet 0.2.
        const auto t = juce::jlimit (0.0f, 1.0f, (v - 115.0f) * 0.1f);
        blend = 1.0f;
        blue = 0.4f + t * t * (0.45f - 0.3f * t);
        violet = 0.13f + t * t * (0.21f - 0.14f * t);
    }

    const auto moved = [] (float a, float b)
    { return std::abs (a - b) > 0.0001f; };

    // The tolerance keeps tiny knob moves from forcing a recomposite and a full repaint.
    if (moved (blend, glowBlend) || moved (blue, blueGlowOpacity) || moved (violet, violetGlowOpacity))
    {
        glowBlend = blend;
        blueGlowOpacity = blue;
        violetGlowOpacity = violet;
        glowDirty = true;
        repaint();
    }
}

//==============================================================================
void FullUiComponent::setKnobAnimationEnabled (bool enabled)
{
    knobAnimationEnabled = enabled;
    // Hiding the wave stops its painting; the background under it stays.
    wave.setVisible (enabled);
    menu.setKnobAnimationChecked (enabled);
    repaint();
}

void FullUiComponent::setSoftStopAt100Enabled (bool enabled)
{
    knob.setSoftStopEnabled (enabled);
    menu.setSoftStopChecked (enabled);
}

void FullUiComponent::updateMenuBounds()
{
    // Before the first layout there is no button to anchor the menu to.
    if (designBounds.isEmpty() || menuButtonBounds.isEmpty())
        return;

    const auto dh = (float) designBounds.getHeight();

    DropdownMenuComponent::Placement placement;
    placement.corner = 1;
    // The offsets are design units scaled by the canvas height: 6 units to the left, 4 units below
    // the button's bottom edge.
    placement.offsetX = dh * (-6.0f / designHeight);
    placement.offsetY = dh * (4.0f / designHeight) + menuButtonBounds.getHeight();
    placement.scale = dh * 0.001549787f;

    menu.setBounds (menu.getBoundsForAnchor (menuButtonBounds, placement));
}

void FullUiComponent::setMenuOpen (bool shouldBeOpen)
{
    menuOpen = shouldBeOpen;
    // Bounds are refreshed before the menu shows, so it never appears at a stale position.
    updateMenuBounds();
    menu.setVisible (shouldBeOpen);

    if (shouldBeOpen)
        menu.toFront (false);

    repaint();
}

void FullUiComponent::handleMenuAction (DropdownMenuComponent::Action action)
{
    switch (action)
    {
        case DropdownMenuComponent::Action::openWebsite:
            openLink (Update::homePageUrl());
            break;
        case DropdownMenuComponent::Action::openUserGuide:
            openLink (Update::manualUrl());
            break;
        // Other actions are handled elsewhere or need nothing here.
        default:
            break;
    }
}

//==============================================================================
void FullUiComponent::startUpdateCheck()
{
    // Any earlier thread is destroyed first. With an empty URL none is left, so hasUpdateCheck is
    // false.
    updateCheckThread.reset();

    if (updateCheckUrl.isEmpty())
        return;

    // If this component is deleted before the check ends, the result is dropped.
    juce::Component::SafePointer<FullUiComponent> safeThis (this);
    updateCheckThread = std::make_unique<Update::UpdateCheckThread> (
        updateCheckUrl,
        Update::currentPluginVersion,
        [safeThis] (bool isNewer, juce::String version)
        {
            if (auto* ui = safeThis.getComponent())
                ui->handleUpdateCheckResult (isNewer, version);
        });
}

void FullUiComponent::handleUpdateCheckResult (bool isNewer, const juce::String& version)
{
    // An older or equal version leaves the notice hidden.
    if (! isNewer)
        return;

    updateAvailable = true;
    latestVersion = version;
    layoutUpdateNotice();
    repaint();
}

void FullUiComponent::layoutUpdateNotice()
{
    // With no version, or before layout, the bounds are empty, which also blocks hovering and
    // clicking.
    if (designBounds.isEmpty() || menuButtonBounds.isEmpty() || latestVersion.isEmpty())
    {
        updateNoticeBounds = {};
        return;
    }

    const auto dh = (float) designBounds.getHeight();
    const auto fh = dh * (10.0f / designHeight);
    // withHeight drops the font's height factor, so this measurement matches the font
    // paintUpdateNotice sets.
    const auto font = fonts->getFont ("Rubik-Medium", "Rubik", fh).withHeight (fh);
    const auto textWidth = font.getStringWidthFloat ("Update to version " + latestVersion);
    const auto h = dh * (15.0f / designHeight);

    // The box is the text width plus fh padding (5 units each side), with its right edge fh left
    // of the button and its centre 5.75 units below the button's top.
    updateNoticeBounds = { menuButtonBounds.getX() - fh - (textWidth + fh),
                           menuButtonBounds.getY() + dh * (5.75f / designHeight) - h / 2.0f,
                           textWidth + fh,
                           h };
}

void FullUiComponent::paintUpdateNotice (juce::Graphics& g, float s)
{
    if (! updateAvailable || updateNoticeBounds.isEmpty())
        return;

    const auto corner = 4.0f * s;
    // The stroke is at least one pixel, and the rectangle is shrunk by half of it so the stroke
    // stays inside the box.
    const auto line = std::max (1.25f * s, 1.0f);

    g.setColour (updateNoticeHovered ? palette.accentBlue.withAlpha ((juce::uint8) 31)
                                     : palette.nearWhite.withAlpha ((juce::uint8) 191));
    g.fillRoundedRectangle (updateNoticeBounds, corner);

    g.setColour (palette.accentBlue);
    g.drawRoundedRectangle (updateNoticeBounds.reduced (line / 2.0f), corner, line);

    // Since s is dh / 1068, 20 * s equals fh from layoutUpdateNotice, and the 10 * s inset equals
    // its fh / 2 padding.
    g.setFont (fonts->getFont ("Rubik-Medium", "Rubik", 20.0f * s).withHeight (20.0f * s));
    g.drawText ("Update to version " + latestVersion, updateNoticeBounds.reduced (10.0f * s, 0.0f), juce::Justification::centred, true);
}

//==============================================================================
void FullUiComponent::mouseMove (const juce::MouseEvent& e)
{
    // Also called for moves over the four widgets, which forward to this listener, so positions
    // are converted to this component.
    const auto p = e.getEventRelativeTo (this).position;
    const auto hovered = updateAvailable && updateNoticeBounds.contains (p);

    if (hovered != updateNoticeHovered)
    {
        updateNoticeHovered = hovered;
        repaint();
    }

    setMouseCursor (hovered || menuButtonBounds.contains (p) ? juce::MouseCursor::PointingHandCursor
                                                             : juce::MouseCursor::NormalCursor);
}

void FullUiComponent::mouseExit (const juce::MouseEvent&)
{
    if (updateNoticeHovered)
    {
        updateNoticeHovered = false;
        repaint();
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void FullUiComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto event = e.getEventRelativeTo (this);
    const auto p = event.position;
    // The notice and the menu button are clicked only by a press and a release both on
    // them, not by a drag from a widget that ends there.
    const auto pressed = event.mouseDownPosition;

    // Opening the download page also closes the menu.
    if (updateAvailable && updateNoticeBounds.contains (p) && updateNoticeBounds.contains (pressed))
    {
        setMenuOpen (false);
        openLink (Update::downloadsUrl());
    }
    else if (menuButtonBounds.contains (p) && menuButtonBounds.contains (pressed))
    {
        setMenuOpen (! menuOpen);
    }
    else if (menuOpen && ! menu.getBounds().toFloat().contains (p))
    {
        // A release anywhere outside the open menu, including over a widget, closes it; the menu's
        // bounds are in this component's coordinates.
        setMenuOpen (false);
    }
}

//==============================================================================
void FullUiComponent::paint (juce::Graphics& g)
{
    paintContent (g);
}

void FullUiComponent::paintContent (juce::Graphics& g)
{
    // The render methods record the size they drew for; a differing size forces a redraw even if
    // resized has not run.
    if (cachedLayoutBounds != getLocalBounds())
    {
        backgroundDirty = true;
        titleDirty = true;
    }

    // A null first layer means nothing has been rendered yet.
    if (backgroundDirty || backgroundLayers[0].isNull())
        renderBackgroundLayers();

    if (titleDirty || productTitleImage.isNull() || makerTitleImage.isNull())
        renderTitleImages();

    // Recomposites only when glowDirty is set.
    compositeBackground();

    // A null composite means there is no canvas, so only the letterbox and the canvas colour are
    // painted.
    if (backgroundComposite.isNull())
    {
        paintBackgroundFills (g);
    }
    else if (juce::OpenGLContext::getCurrentContext() == nullptr && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        // The software renderer at one pixel per unit: the letterbox, the canvas and the
        // stretched composite change only with the size or the glow, so they are drawn once
        // into an opaque image and each paint is a single copy instead of three passes over
        // the window. OpenGL stretches the small composite itself, and at other scales the
        // copy would be resampled a second time, so both draw as below.
        if (stretchDirty || stretchedBackground.getBounds() != cachedLayoutBounds)
        {
            // RGB with no alpha, because the letterbox and the canvas cover every pixel.
            stretchedBackground = juce::Image (juce::Image::RGB, cachedLayoutBounds.getWidth(), cachedLayoutBounds.getHeight(), false, juce::NativeImageType());
            juce::Graphics sg (stretchedBackground);
            paintStretchedBackground (sg);
            stretchDirty = false;
        }

        g.drawImageAt (stretchedBackground, 0, 0);
    }
    else
    {
        paintStretchedBackground (g);
    }

    // Titles and dots draw at full opacity whatever the background path set.
    g.setOpacity (1.0f);
    if (productTitleImage.isValid())
        g.drawImageAt (productTitleImage, productTitleBounds.getX(), productTitleBounds.getY());
    if (makerTitleImage.isValid())
        g.drawImageAt (makerTitleImage, makerTitleBounds.getX(), makerTitleBounds.getY());

    const auto dh = (float) designBounds.getHeight();
    // s is half a design unit in pixels: at dh = 534, s = 0.5.
    const auto s = dh * 0.0009363296f;

    if (! designBounds.isEmpty())
    {
        g.setColour (palette.deepPurple);
        // Three dots 5 * s across, centred on the button and 5 units apart, from 10.5 units below
        // the canvas top.
        const auto dotX = menuButtonBounds.getX() + menuButtonBounds.getWidth() / 2.0f - 2.5f * s;

        for (int i = 0; i < 3; ++i)
            g.fillEllipse (dotX, (float) designBounds.getY() + dh * ((10.5f + 5.0f * (float) i) / designHeight), 5.0f * s, 5.0f * s);
    }

    paintUpdateNotice (g, s);
}

void FullUiComponent::paintBackgroundFills (juce::Graphics& g)
{
    // The letterbox fills the whole window, then the canvas colour covers the design area.
    g.fillAll (juce::Colour (letterboxColour));
    g.setColour (palette.nearWhite);
    g.fillRect (designBounds.toFloat());
}

void FullUiComponent::paintStretchedBackground (juce::Graphics& g)
{
    paintBackgroundFills (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    // The small composite is scaled up to the full window, so its low resolution is smoothed by
    // the resampling.
    g.drawImage (backgroundComposite, cachedLayoutBounds.toFloat(), juce::RectanglePlacement::stretchToFit);
}

void FullUiComponent::renderBackgroundLayers()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width <= 0 || height <= 0 || designBounds.isEmpty())
    {
        for (auto& layer : backgroundLayers)
            layer = {};
        backgroundComposite = {};
        stretchedBackground = {};
        backgroundDirty = false;
        glowDirty = false;
        return;
    }

    cachedLayoutBounds = { 0, 0, width, height };

    // The layers are small since they hold only soft gradients. 1493 x 1068 gives f = 0.3215 and a
    // 480 x 343 image; 800 x 572 gives 0.6, which the clamp cuts to 0.33.
    auto f = 480.0f / (float) std::max (width, height);
    f = f < 0.1f ? 0.1f : std::min (f, 0.33f);

    // At least 1 x 1, so the images are never null.
    layerImageBounds = { 0, 0, std::max (1, juce::roundToInt ((float) width * f)), std::max (1, juce::roundToInt ((float) height * f)) };

    for (auto& layer : backgroundLayers)
        layer = makeClearedImage (layerImageBounds);
    backgroundComposite = makeClearedImage (layerImageBounds);

    const auto area = designBounds.toFloat();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Each layer is drawn in component coordinates onto its reduced image.
    const auto render = [f] (juce::Image& layer, const std::function<void (juce::Graphics&)>& paintLayer)
    {
        juce::Graphics lg (layer);
        lg.addTransform (juce::AffineTransform::scale (f));
        paintLayer (lg);
    };

    render (backgroundLayers[0], [&] (juce::Graphics& lg)
            { paintBaseLayer (lg, x, y, w, h); });
    render (backgroundLayers[1], [&] (juce::Graphics& lg)
            { paintOverLayer (lg, x, y, w, h); });
    render (backgroundLayers[2], [&] (juce::Graphics& lg)
            { paintBlueGlowLayer (lg, x, y, w, h); });
    render (backgroundLayers[3], [&] (juce::Graphics& lg)
            { paintVioletGlowLayer (lg, x, y, w, h); });

    backgroundDirty = false;
    // New layers must be blended again before the next paint.
    glowDirty = true;
}

void FullUiComponent::paintBaseLayer (juce::Graphics& g, float x, float y, float w, float h)
{
    const juce::Rectangle<float> area (x, y, w, h);
    // Maps fractions of the canvas to points; fractions outside 0 to 1 put gradient ends beyond
    // the canvas.
    const auto at = [&] (float fx, float fy)
    { return juce::Point<float> (x + fx * w, y + fy * h); };
    const auto clearWhite = palette.nearWhite.withAlpha ((juce::uint8) 0);

    g.setGradientFill (makeGradient ({ { palette.nearWhite, 0.0f }, { palette.lightBlue, 1.0f } }, 0.1f, at (0.9894f, 0.0517f), at (0.0161f, 0.9866f), false));
    g.fillRect (area);
    g.setGradientFill (makeGradient ({ { clearWhite, 0.0f }, { palette.softBlue, 1.0f } }, 0.5f, at (0.7126f, 0.7422f), at (1.3334f, 1.4795f), false));
    g.fillRect (area);
    g.setGradientFill (makeGradient ({ { palette.accentBlue.withAlpha ((juce::uint8) 26), 0.0f }, { clearWhite, 1.0f } }, 0.5f, at (0.3137f, -0.1402f), at (0.4555f, 0.5235f), false));
    g.fillRect (area);
}

void FullUiComponent::paintOverLayer (juce::Graphics& g, float x, float y, float w, float h)
{
    g.setGradientFill (makeGradient ({ { palette.nearWhite.withAlpha ((juce::uint8) 0), 0.0f }, { palette.softBlue, 1.0f } }, 1.0f, { x + 0.8652f * w, y + 0.7071f * h }, { x + 1.3334f * w, y + 1.4795f * h }, false));
    g.fillRect (juce::Rectangle<float> (x, y, w, h));
}

void FullUiComponent::paintBlueGlowLayer (juce::Graphics& g, float x, float y, float w, float h)
{
    const auto cx = x + 0.5f * w;
    const auto cy = y + 0.5f * h;
    // The unit point (1, 0) maps to (x - 0.1392 w, cy), giving a horizontal radius of 0.6392 w and
    // a vertical one of 0.7969 h.
    fillEllipticalGlow (g, { { palette.nearWhite, 0.5401f }, { palette.softBlue, 1.0f } }, juce::AffineTransform (x - 0.1392f * w - cx, 0.0f, cx, 0.0f, y - 0.2969f * h - cy, cy));
}

void FullUiComponent::paintVioletGlowLayer (juce::Graphics& g, float x, float y, float w, float h)
{
    const auto cx = x + 0.5f * w;
    const auto cy = y + 0.5f * h;
    // Here the axes are tilted: (1, 0) maps to (x - 0.1237 w, y + 0.4957 h) and (0, 1) maps to (x
    // + 0.5028 w, y - 0.2775 h).
    fillEllipticalGlow (g, { { palette.nearWhite, 0.6998f }, { palette.violet, 1.0f } }, juce::AffineTransform (x - 0.1237f * w - cx, x + 0.5028f * w - cx, cx, y + 0.4957f * h - cy, y - 0.2775f * h - cy, cy));
}

void FullUiComponent::compositeBackground()
{
    if (backgroundComposite.isNull() || ! glowDirty)
        return;

    backgroundComposite.clear (backgroundComposite.getBounds());
    juce::Graphics cg (backgroundComposite);
    // The base and the over layer crossfade: blend 0.5 draws each at half opacity. The two glows
    // are added on top at their own opacities.
    const float weights[] { 1.0f - glowBlend, glowBlend, blueGlowOpacity, violetGlowOpacity };

    for (size_t i = 0; i < backgroundLayers.size(); ++i)
    {
        // Layers with zero weight are skipped, so with the knob at or below 100 only the base
        // layer is drawn.
        if (backgroundLayers[i].isValid() && weights[i] > 0.0f)
        {
            cg.setOpacity (weights[i]);
            cg.drawImageAt (backgroundLayers[i], 0, 0);
        }
    }

    glowDirty = false;
    // The cached software background now shows an old composite.
    stretchDirty = true;
}

void FullUiComponent::renderTitleImages()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width <= 0 || height <= 0 || designBounds.isEmpty())
    {
        productTitleImage = {};
        makerTitleImage = {};
        productTitleBounds = {};
        makerTitleBounds = {};
        titleDirty = false;
        return;
    }

    // Records the size these images belong to, as renderBackgroundLayers does.
    cachedLayoutBounds = { 0, 0, width, height };

    const auto x0 = (float) designBounds.getX();
    const auto y0 = (float) designBounds.getY();
    const auto dw = (float) designBounds.getWidth();
    const auto dh = (float) designBounds.getHeight();
    const auto unit = [dh] (float k)
    { return dh * (k / designHeight); };

    {
        // Unlike the notice, the titles keep the font's height factor.
        const auto font = fonts->getFont ("Glory-ExtraBold", "Glory", unit (41.0f));
        const juce::Rectangle<float> area (x0, y0 + unit (12.0f), dw, unit (43.5f));
        // The image covers only the text area plus its margin and is drawn at that offset by
        // paintContent.
        productTitleBounds = grownContainer (area);
        productTitleImage = makeClearedImage (productTitleBounds);

        juce::Graphics tg (productTitleImage);
        tg.setColour (palette.accentBlue);
        tg.setFont (font);
        // The area is shifted into the image's own coordinates.
        tg.drawText ("RUVO", area.translated ((float) -productTitleBounds.getX(), (float) -productTitleBounds.getY()), juce::Justification::centred, false);
    }

    {
        const auto font = fonts->getFont ("ProximaNova-Regular", "Proxima Nova", unit (16.055f));
        const auto spacing = unit (8.135f);
        const auto top = y0 + unit (485.5f);
        const auto lineHeight = unit (48.5f);
        const juce::String word ("NORTAVEL");

        // Letters are measured one by one so a fixed spacing can be put between them.
        std::vector<std::pair<juce::String, float>> glyphs;
        auto wordWidth = 0.0f;
        for (auto c : word)
        {
            const auto glyph = juce::String::charToString (c);
            glyphs.emplace_back (glyph, font.getStringWidthFloat (glyph));
            wordWidth += glyphs.back().second;
        }
        // n letters have n - 1 gaps: eight letters, seven gaps.
        wordWidth += spacing * (float) (glyphs.size() - 1);

        // Centred across the canvas; the 2 extra pixels widen the box past the measured width.
        const juce::Rectangle<float> area (x0 + (dw - wordWidth) * 0.5f, top, wordWidth + 2.0f, lineHeight);
        makerTitleBounds = grownContainer (area);
        makerTitleImage = makeClearedImage (makerTitleBounds);

        juce::Graphics tg (makerTitleImage);
        tg.setColour (palette.slateBlue);
        tg.setFont (font);

        auto pen = area.getX();
        for (const auto& [glyph, glyphWidth] : glyphs)
        {
            // Each letter is drawn at the pen position, converted to image coordinates, in a box
            // one pixel wider than its measured width.
            tg.drawText (glyph, juce::Rectangle<float> (pen - (float) makerTitleBounds.getX(), top - (float) makerTitleBounds.getY(), glyphWidth + 1.0f, lineHeight), juce::Justification::centredLeft, false);
            pen += glyphWidth + spacing;
        }
    }

    titleDirty = false;
}
