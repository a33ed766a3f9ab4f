// The full interface without a display: its letterboxed layout, the glow the knob's
// value gives the background, the switches kept in the settings file, the menu and its
// links, the update notice from a local server, and what its paint puts on the pixels.
#include "widgets/FullUiComponent.h"

#include "LocalHttpServer.h"
#include "MessageLoop.h"
#include "TemporaryHome.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using test_support::LocalHttpServer;

class FullUiTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (home.isValid()); }

    std::unique_ptr<FullUiComponent> makeUi (int width = 800, int height = 572, const juce::String& url = {})
    {
        auto ui = std::make_unique<FullUiComponent> (ColourPalette(), url);
        ui->openLink = [this] (const juce::String& link)
        { openedLinks.add (link); };
        ui->setSize (width, height);
        return ui;
    }

    // A release at p (in target's coordinates) as the framework delivers it: to the
    // component that took the press (at pressedAt, p unless given), then to the mouse
    // listeners it has, the interface among them for its four widgets.
    static void releaseAt (juce::Component& target, juce::Point<float> p, std::optional<juce::Point<float>> pressedAt = {})
    {
        const auto event = test_support::makeMouseEvent (target, p, {}, 1, pressedAt.value_or (p));
        target.mouseUp (event);

        if (auto* ui = dynamic_cast<FullUiComponent*> (target.getParentComponent()); ui != nullptr && &target != &ui->getMenu())
            ui->mouseUp (event);
    }

    test_support::TemporaryHome home;
    juce::StringArray openedLinks;
};

bool isMenuItemChecked (FullUiComponent& ui, const juce::String& label)
{
    for (const auto& item : ui.getMenu().getItems())
        if (item.label == label)
            return item.checked;
    ADD_FAILURE() << "no menu item " << label;
    return false;
}

bool nearColour (juce::Colour a, juce::Colour b, int tolerance)
{
    return test_support::colourDistance (a, b) <= tolerance;
}
} // namespace

TEST_F (FullUiTest, LetterboxesTheDesignCanvasAndPlacesTheWidgetsInDesignUnits)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> design, meter, knob, slider;
    };

    // 1000 x 500: w0 = 500 * 1.39794 = 698.97, x = (1000 - 699) / 2; each number is
    // origin + w0 * k / 746.5 (or h0 * k / 534), rounded on its own.
    const Case cases[] {
        { 1000, 500, { 150, 0, 699, 500 }, { 150, 120, 140, 278 }, { 360, 119, 279, 279 }, { 666, 125, 183, 267 } },
        { 746, 534, { 0, 0, 746, 534 }, { 0, 128, 149, 297 }, { 224, 127, 298, 298 }, { 551, 134, 195, 285 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto ui = makeUi (c.width, c.height);
        EXPECT_EQ (ui->getDesignBounds(), c.design);
        EXPECT_EQ (ui->meter.getBounds(), c.meter);
        EXPECT_EQ (ui->knob.getBounds(), c.knob);
        EXPECT_EQ (ui->outputSlider.getBounds(), c.slider);
        EXPECT_EQ (ui->wave.getBounds(), c.design);
        EXPECT_TRUE (ui->wave.geometryFromParent);
    }

    // The wave's centre and radius in its own coordinates: (373.25, 276.5) and 170.5
    // design units on an exact canvas.
    const auto ui = makeUi (1493, 1068); // twice the canvas, within a pixel
    const auto scale = (float) ui->getDesignBounds().getHeight() / 534.0f;
    EXPECT_NEAR (ui->wave.centre.x, 373.25f * scale, 0.6f);
    EXPECT_NEAR (ui->wave.centre.y, 276.5f * scale, 0.6f);
    EXPECT_NEAR (ui->wave.radius, 170.5f * scale, 0.6f);

    // The menu button: 20 units square, its right edge 1.5 units inside the canvas.
    const auto button = ui->getMenuButtonBounds();
    EXPECT_NEAR (button.getRight(), (float) ui->getDesignBounds().getRight() - 1.5f * scale, 0.6f);
    EXPECT_NEAR (button.getY(), 11.0f * scale, 0.6f);
    EXPECT_NEAR (button.getWidth(), 20.0f * scale, 0.01f);
}

TEST_F (FullUiTest, AnEmptySizeLaysOutNothingAndPaintsOnlyTheLetterbox)
{
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                            { LocalHttpServer::respond (connection, 200, "1.2.0"); });
    const auto ui = makeUi (800, 572, server.urlFor ("/ruvo-latest-version"));
    ASSERT_TRUE (test_support::dispatchMessagesUntil ([&]
                                                      { return ui->isUpdateAvailable(); },
                                                      8000));
    test_support::renderComponent (*ui);
    ASSERT_TRUE (ui->getBackgroundComposite().isValid());

    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (800, 0), juce::Point<int> (0, 572) })
    {
        SCOPED_TRACE (size.toString());
        ui->setSize (size.x, size.y);
        EXPECT_TRUE (ui->getDesignBounds().isEmpty());
        EXPECT_TRUE (ui->getMenuButtonBounds().isEmpty());
        EXPECT_TRUE (ui->getUpdateNoticeBounds().isEmpty());
        EXPECT_TRUE (ui->knob.getBounds().isEmpty());
        EXPECT_TRUE (ui->wave.getBounds().isEmpty());
        EXPECT_EQ (ui->wave.radius, 0.0f);

        juce::Image image (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (image);
        ui->paintEntireComponent (g, false);
        EXPECT_TRUE (ui->getBackgroundComposite().isNull()) << "the cached images are released";
        EXPECT_TRUE (ui->getProductTitleBounds().isEmpty());
    }

    // Grown again, everything comes back.
    ui->setSize (800, 572);
    test_support::renderComponent (*ui);
    EXPECT_TRUE (ui->getBackgroundComposite().isValid());
    EXPECT_FALSE (ui->getDesignBounds().isEmpty());
    EXPECT_FALSE (ui->getUpdateNoticeBounds().isEmpty());
}

TEST_F (FullUiTest, TheKnobDrivesTheGlowAndOnlyChangesRepaint)
{
    struct Case
    {
        double knob;
        float blend, blue, violet;
    };

    // Smoothstep from 100 to 115 (t = (v - 100) / 15, b = t^2 (3 - 2t)), blue 0.4 b and
    // violet 0.13 b; above 115 the blue rises to 0.55 and the violet to 0.2 at 125.
    const Case cases[] {
        { 0.0, 0.0f, 0.0f, 0.0f },
        { 100.0, 0.0f, 0.0f, 0.0f },
        { 108.0, 0.549926f, 0.219970f, 0.071490f },
        { 115.0, 1.0f, 0.4f, 0.13f },
        { 120.0, 1.0f, 0.475f, 0.165f },
        { 125.0, 1.0f, 0.55f, 0.2f },
    };

    const auto ui = makeUi();
    auto& repaints = test_support::RepaintCounter::attachTo (*ui);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        ui->knob.setValue (c.knob, juce::sendNotificationSync); // reaches sliderValueChanged
        EXPECT_NEAR (ui->getGlowBlend(), c.blend, 1.0e-5f);
        EXPECT_NEAR (ui->getBlueGlowOpacity(), c.blue, 1.0e-5f);
        EXPECT_NEAR (ui->getVioletGlowOpacity(), c.violet, 1.0e-5f);

        // Painting blends the background; the same value again leaves it blended and
        // repaints nothing.
        test_support::renderComponent (*ui);
        ASSERT_FALSE (ui->isGlowDirty());
        repaints.reset();
        ui->updateGlow();
        EXPECT_FALSE (ui->isGlowDirty());
        EXPECT_EQ (repaints.getCount(), 0);
    }

    ui->knob.setValue (101.0, juce::dontSendNotification);
    ui->updateGlow();
    EXPECT_GE (repaints.getCount(), 1);

    // A change re-blends the small composite but renders no layer again.
    const auto layerPixels = ui->getBackgroundLayer (0).getPixelData();
    const auto compositePixels = ui->getBackgroundComposite().getPixelData();
    ui->knob.setValue (110.0, juce::dontSendNotification);
    ui->updateGlow();
    EXPECT_TRUE (ui->isGlowDirty());
    test_support::renderComponent (*ui);
    EXPECT_EQ (ui->getBackgroundLayer (0).getPixelData(), layerPixels);
    EXPECT_EQ (ui->getBackgroundComposite().getPixelData(), compositePixels);
}

TEST_F (FullUiTest, SizesTheBackgroundLayersAtAFractionOfTheWindow)
{
    struct Case
    {
        int width, height, layerWidth, layerHeight;
    };

    // f = 480 / max (W, H), limited to [0.1, 0.33]
    const Case cases[] {
        { 1043, 746, 344, 246 },
        { 2000, 1431, 480, 343 },
        { 6000, 4292, 600, 429 },
        { 349, 250, 115, 82 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto ui = makeUi (c.width, c.height);
        juce::Image image (juce::Image::ARGB, 1, 1, true);
        juce::Graphics g (image);
        ui->paintEntireComponent (g, false);
        EXPECT_EQ (ui->getLayerImageBounds(), juce::Rectangle<int> (0, 0, c.layerWidth, c.layerHeight));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (ui->getBackgroundLayer (i).getBounds(), ui->getLayerImageBounds());
    }
}

TEST_F (FullUiTest, SwitchesComeFromTheSettingsFileAndFlipsAreStored)
{
    {
        const auto ui = makeUi();
        EXPECT_TRUE (ui->wave.isVisible()) << "on when the file has no keys";
        EXPECT_TRUE (ui->knob.isSoftStopEnabled());
        EXPECT_TRUE (isMenuItemChecked (*ui, "Knob animation"));
        EXPECT_TRUE (isMenuItemChecked (*ui, "Soft stop at 100%"));
    }

    ASSERT_TRUE (home.writeSettings ({ { "knobAnimationEnabled", "0" }, { "softStopAt100Enabled", "0" } }));
    const auto ui = makeUi();
    EXPECT_FALSE (ui->wave.isVisible());
    EXPECT_FALSE (ui->isKnobAnimationEnabled());
    EXPECT_FALSE (ui->knob.isSoftStopEnabled());
    EXPECT_FALSE (isMenuItemChecked (*ui, "Knob animation"));
    EXPECT_FALSE (isMenuItemChecked (*ui, "Soft stop at 100%"));

    // Applying an option stores nothing; the menu's callbacks do.
    ui->setKnobAnimationEnabled (true);
    EXPECT_EQ (home.readSettings().at ("knobAnimationEnabled"), "0");
    EXPECT_TRUE (ui->wave.isVisible());
}

TEST_F (FullUiTest, TheMenuButtonTogglesTheMenuAndAReleaseOutsideClosesIt)
{
    const auto ui = makeUi();
    const auto button = ui->getMenuButtonBounds().getCentre();

    releaseAt (*ui, button);
    EXPECT_TRUE (ui->isMenuOpen());
    EXPECT_TRUE (ui->getMenu().isVisible());
    EXPECT_EQ (ui->getIndexOfChildComponent (&ui->getMenu()), ui->getNumChildComponents() - 1);

    // The panel's top-right corner sits 6 units left of the button's right edge and 4 below
    // it, at 0.8276 pixels of the menu's own units per design unit.
    const auto dh = (float) ui->getDesignBounds().getHeight();
    DropdownMenuComponent::Placement expected;
    expected.corner = 1;
    expected.offsetX = -6.0f * dh / 534.0f;
    expected.offsetY = 4.0f * dh / 534.0f + ui->getMenuButtonBounds().getHeight();
    expected.scale = 0.8276f * dh / 534.0f;
    EXPECT_EQ (ui->getMenu().getBounds(), ui->getMenu().getBoundsForAnchor (ui->getMenuButtonBounds(), expected));
    const auto menuBounds = ui->getMenu().getBounds().toFloat();

    releaseAt (*ui, button);
    EXPECT_FALSE (ui->isMenuOpen());

    // A release on the knob (a child) away from the menu closes it; one inside the menu's
    // bounds does not.
    releaseAt (*ui, button);
    releaseAt (ui->knob, ui->knob.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (ui->isMenuOpen());

    releaseAt (*ui, button);
    releaseAt (*ui, menuBounds.getCentre());
    EXPECT_TRUE (ui->isMenuOpen());

    // A drag from the fader's thumb that ends over the menu button leaves the menu as it
    // is; a drag within the button is still a click on it.
    const auto thumb = ui->outputSlider.getLocalBounds().getCentre().toFloat();
    const auto buttonSeenByTheFader = button - ui->outputSlider.getPosition().toFloat();
    releaseAt (ui->outputSlider, buttonSeenByTheFader, thumb);
    EXPECT_TRUE (ui->isMenuOpen());
    releaseAt (*ui, ui->getMenuButtonBounds().getTopLeft(), button);
    EXPECT_FALSE (ui->isMenuOpen());
    releaseAt (ui->outputSlider, buttonSeenByTheFader, thumb);
    EXPECT_FALSE (ui->isMenuOpen());

    // A press on the button released outside the open menu closes it, as any release there.
    releaseAt (*ui, button);
    releaseAt (*ui, { 5.0f, 5.0f }, button);
    EXPECT_FALSE (ui->isMenuOpen());
}

TEST_F (FullUiTest, MenuLinksAndSwitchesReachTheirTargets)
{
    const auto ui = makeUi();

    ui->handleMenuAction (DropdownMenuComponent::Action::openWebsite);
    ui->handleMenuAction (DropdownMenuComponent::Action::openUserGuide);
    EXPECT_EQ (openedLinks, juce::StringArray (Update::homePageUrl(), Update::manualUrl()));

    // What the menu's own switches call back with is applied and stored.
    ui->setMenuOpen (true);
    auto& menu = ui->getMenu();
    menu.onKnobAnimationChanged (false);
    EXPECT_FALSE (ui->wave.isVisible());
    EXPECT_EQ (home.readSettings().at ("knobAnimationEnabled"), "0");

    // Switched off while the knob holds at 100, the hold ends at once.
    ui->knob.setValue (95.0, juce::dontSendNotification);
    ui->knob.mouseDown (test_support::makeMouseEvent (ui->knob, ui->knob.getLocalBounds().getCentre().toFloat()));
    ui->knob.setValue (104.0, juce::sendNotificationSync);
    ASSERT_EQ (ui->knob.getSoftStopState(), KnobComponent::SoftStopState::holding);

    menu.onSoftStopChanged (false);
    EXPECT_FALSE (ui->knob.isSoftStopEnabled());
    EXPECT_EQ (ui->knob.getSoftStopState(), KnobComponent::SoftStopState::idle);
    EXPECT_EQ (ui->knob.getValue(), 100.0);
    EXPECT_EQ (home.readSettings().at ("softStopAt100Enabled"), "0");
    ui->knob.mouseUp (test_support::makeMouseEvent (ui->knob, ui->knob.getLocalBounds().getCentre().toFloat()));

    menu.onDismiss();
    EXPECT_FALSE (ui->isMenuOpen());
}

TEST_F (FullUiTest, ANewerVersionFromTheServerShowsTheNoticeThatOpensTheDownloads)
{
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                            { LocalHttpServer::respond (connection, 200, "1.2.0\n"); });
    const auto ui = makeUi (800, 572, server.urlFor ("/ruvo-latest-version"));
    ASSERT_TRUE (ui->hasUpdateCheck());

    ASSERT_TRUE (test_support::dispatchMessagesUntil ([&]
                                                      { return ui->isUpdateAvailable(); },
                                                      8000));
    EXPECT_EQ (server.getRequestedPaths(), juce::StringArray ("/ruvo-latest-version"));

    // 15 units high, its right edge 10 units left of the menu button.
    const auto notice = ui->getUpdateNoticeBounds();
    const auto unit = (float) ui->getDesignBounds().getHeight() / 534.0f;
    EXPECT_NEAR (notice.getHeight(), 15.0f * unit, 0.01f);
    EXPECT_NEAR (notice.getRight(), ui->getMenuButtonBounds().getX() - 10.0f * unit, 0.01f);
    EXPECT_GT (notice.getWidth(), 60.0f * unit) << "wide enough for its text";

    // Hovering shows the hover fill; a release on it closes the menu and opens the downloads.
    const auto at = notice.getCentre();
    ui->mouseMove (test_support::makeMouseEvent (*ui, at, {}, 0));
    EXPECT_TRUE (ui->isUpdateNoticeHovered());
    EXPECT_EQ (ui->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // A drag from the fader's thumb, which lies below the notice, released over the notice
    // opens nothing and closes no menu; a click on the notice does both.
    ui->setMenuOpen (true);
    releaseAt (ui->outputSlider, at - ui->outputSlider.getPosition().toFloat(), ui->outputSlider.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (ui->isMenuOpen());
    EXPECT_TRUE (openedLinks.isEmpty());

    releaseAt (*ui, at);
    EXPECT_FALSE (ui->isMenuOpen());
    EXPECT_EQ (openedLinks, juce::StringArray (Update::downloadsUrl()));

    ui->mouseExit (test_support::makeMouseEvent (*ui, at, {}, 0));
    EXPECT_FALSE (ui->isUpdateNoticeHovered());
}

TEST_F (FullUiTest, NoNoticeForTheSameVersionADestroyedInterfaceOrNoUrl)
{
    {
        LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                                { LocalHttpServer::respond (connection, 200, "1.0.7"); });
        const auto ui = makeUi (800, 572, server.urlFor ("/ruvo-latest-version"));
        ASSERT_TRUE (server.waitForRequests (1, 8000));
        test_support::dispatchMessagesUntil ([&]
                                             { return ! ui->isUpdateCheckRunning(); },
                                             8000);
        test_support::dispatchPendingMessages();
        EXPECT_FALSE (ui->isUpdateAvailable());
        EXPECT_TRUE (ui->getUpdateNoticeBounds().isEmpty());
    }

    {
        // Destroyed while the answer is on its way: nothing is delivered anywhere (what
        // AddressSanitizer would see if it were).
        LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                                { LocalHttpServer::respond (connection, 200, "9.0.0"); });
        auto ui = makeUi (800, 572, server.urlFor ("/ruvo-latest-version"));
        ASSERT_TRUE (server.waitForRequests (1, 8000));
        ui.reset();
        test_support::dispatchPendingMessages();
    }

    const auto ui = makeUi();
    EXPECT_FALSE (ui->hasUpdateCheck()) << "an empty URL starts no thread";
    ui->handleUpdateCheckResult (false, "9.9.9");
    EXPECT_FALSE (ui->isUpdateAvailable());
}

TEST_F (FullUiTest, PaintsLetterboxCanvasTitlesAndMenuDots)
{
    const ColourPalette palette;
    const auto ui = makeUi (1000, 572); // 100-pixel bars either side
    ui->wave.setVisible (false);        // the background alone
    const auto image = test_support::renderComponent (*ui);
    ASSERT_EQ (image.getWidth(), 1000);

    EXPECT_EQ (image.getPixelAt (20, 300).getARGB(), 0xff1a1a1au) << "letterbox";
    EXPECT_EQ (image.getPixelAt (980, 300).getARGB(), 0xff1a1a1au);

    // The canvas is near-white, tinted by the faint base gradients.
    const auto canvas = image.getPixelAt (ui->getDesignBounds().getX() + 30, 300);
    EXPECT_TRUE (nearColour (canvas, palette.nearWhite, 24)) << canvas.toDisplayString (true);

    // The menu dots sit on the button's centre line, 10.5, 15.5 and 20.5 units down.
    const auto unit = (float) ui->getDesignBounds().getHeight() / 534.0f;
    const auto dotX = juce::roundToInt (ui->getMenuButtonBounds().getCentreX() - 0.5f);
    for (const auto top : { 10.5f, 15.5f, 20.5f })
    {
        const auto dot = image.getPixelAt (dotX, juce::roundToInt (top * unit + 1.25f * unit - 0.5f));
        EXPECT_TRUE (nearColour (dot, palette.deepPurple, 40)) << top << ": " << dot.toDisplayString (true);
    }
    EXPECT_FALSE (nearColour (image.getPixelAt (dotX, juce::roundToInt (14.25f * unit - 0.5f)), palette.deepPurple, 40)) << "gaps between dots";

    // The title "RUVO" in accent blue within its box; "NORTAVEL" in slate blue at the bottom.
    const auto countNear = [&] (juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += nearColour (image.getPixelAt (x, y), colour, 30) ? 1 : 0;
        return count;
    };
    EXPECT_GT (countNear (ui->getProductTitleBounds(), palette.accentBlue), 200);
    EXPECT_EQ (countNear (ui->getProductTitleBounds().withY (ui->getProductTitleBounds().getBottom() + 60), palette.accentBlue), 0);
    EXPECT_GT (countNear (ui->getMakerTitleBounds(), palette.slateBlue), 100);
}

// It tells its parent not to paint beneath it, so it must cover every pixel itself, at any
// size and with or without the wave, letterboxed or not.
TEST_F (FullUiTest, IsOpaqueAndCoversEveryPixel)
{
    for (const auto& size : { juce::Point<int> (800, 572), juce::Point<int> (1000, 572), juce::Point<int> (351, 600), juce::Point<int> (1, 1) })
    {
        SCOPED_TRACE (size.toString());
        const auto ui = makeUi (size.x, size.y);
        EXPECT_TRUE (ui->isOpaque());

        for (const auto waveShown : { true, false })
        {
            ui->wave.setVisible (waveShown);
            juce::Image image (juce::Image::ARGB, size.x, size.y, false, juce::SoftwareImageType());
            image.clear (image.getBounds(), juce::Colour (0x00ff0000));
            {
                juce::Graphics g (image);
                ui->paintEntireComponent (g, true);
            }

            int uncovered = 0;
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    uncovered += image.getPixelAt (x, y).getAlpha() != 255 ? 1 : 0;
            EXPECT_EQ (uncovered, 0);
        }
    }
}

TEST_F (FullUiTest, TheGlowTintsTheBackgroundBeyondTheCanvas)
{
    const auto ui = makeUi (1000, 572);
    ui->wave.setVisible (false);

    const auto plain = test_support::renderComponent (*ui);
    ui->knob.setValue (125.0, juce::sendNotificationSync);
    const auto glowing = test_support::renderComponent (*ui);

    // The glow layers reach past the canvas into the bars; the plain background does not.
    EXPECT_EQ (plain.getPixelAt (60, 286).getARGB(), 0xff1a1a1au);
    EXPECT_NE (glowing.getPixelAt (60, 286).getARGB(), 0xff1a1a1au);

    EXPECT_NE (plain.getPixelAt (500, 40).getARGB(), glowing.getPixelAt (500, 40).getARGB());

    // The background is drawn from a cache: it must give exactly what drawing the letterbox,
    // the canvas and the stretched composite straight onto the window gives.
    juce::Image direct (juce::Image::ARGB, 1000, 572, true);
    {
        juce::Graphics g (direct);
        g.fillAll (juce::Colour (0xff1a1a1a));
        g.setColour (ColourPalette().nearWhite);
        g.fillRect (ui->getDesignBounds().toFloat());
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (ui->getBackgroundComposite(), juce::Rectangle<float> (0.0f, 0.0f, 1000.0f, 572.0f), juce::RectanglePlacement::stretchToFit);
    }

    // Where no widget, title or dot is drawn: the bars and the canvas below the meter.
    int compared = 0;
    for (const auto& area : { juce::Rectangle<int> (0, 0, 100, 572), juce::Rectangle<int> (900, 40, 100, 532), juce::Rectangle<int> (100, 480, 200, 92) })
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x, ++compared)
                ASSERT_EQ (glowing.getPixelAt (x, y).getARGB(), direct.getPixelAt (x, y).getARGB()) << x << ", " << y;
    }
    EXPECT_GT (compared, 100000);

    // Drawn at one and a half pixels per unit, as on a scaled display, it must give what
    // the direct drawing gives at that scale: one resampling, not two.
    const auto scaledPaint = [&] (bool drawDirectly)
    {
        juce::Image image (juce::Image::ARGB, 1500, 858, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (1.5f));
        if (drawDirectly)
        {
            g.fillAll (juce::Colour (0xff1a1a1a));
            g.setColour (ColourPalette().nearWhite);
            g.fillRect (ui->getDesignBounds().toFloat());
            g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            g.drawImage (ui->getBackgroundComposite(), juce::Rectangle<float> (0.0f, 0.0f, 1000.0f, 572.0f), juce::RectanglePlacement::stretchToFit);
        }
        else
        {
            ui->paintEntireComponent (g, true);
        }
        return image;
    };
    const auto scaled = scaledPaint (false);
    const auto scaledDirect = scaledPaint (true);
    EXPECT_EQ (test_support::countDifferingPixels (scaled, scaledDirect, { 0, 0, 150, 858 }), 0);
}
