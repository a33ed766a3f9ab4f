// Everything the editor window shows: a letterboxed design canvas of 746.5 x 534 units
// holding the wave background, the Mix knob, the output meter and fader, the menu with
// its button, the update notice, the glowing background and the two title words.
#pragma once

#include "update/UpdateCheckThread.h"
#include "update/VendorSite.h"
#include "widgets/ColourPalette.h"
#include "widgets/DropdownMenuComponent.h"
#include "widgets/EmbeddedFonts.h"
#include "widgets/KnobComponent.h"
#include "widgets/MeterComponent.h"
#include "widgets/SliderComponent.h"
#include "widgets/WaveComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// One colour stop of a background gradient.
struct GradientStop
{
    juce::Colour colour;
    float position; // 0 to 1 along the gradient
};

// From the first stop's colour at p1 to the last's at p2, with every stop's alpha scaled by opacity.
juce::ColourGradient makeGradient (const std::vector<GradientStop>& stops, float opacity, juce::Point<float> p1, juce::Point<float> p2, bool radial);

// Opens a web page in the default browser; an empty text opens nothing.
void openUrl (const juce::String& url);

class FullUiComponent : public juce::Component,
                        public juce::Slider::Listener
{
public:
    static constexpr float designWidth = 746.5f;
    static constexpr float designHeight = 534.0f;

    // updateCheckUrl is where the latest version is asked for; empty checks nothing.
    explicit FullUiComponent (const ColourPalette& palette, const juce::String& updateCheckUrl = Update::updateCheckUrl());
    ~FullUiComponent() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void sliderValueChanged (juce::Slider* slider) override;

    // Maps the knob's value to the background glow; repaints only when it moved.
    void updateGlow();

    // Apply an option without storing it.
    void setKnobAnimationEnabled (bool enabled);
    void setSoftStopAt100Enabled (bool enabled);

    void setMenuOpen (bool shouldBeOpen);
    void handleMenuAction (DropdownMenuComponent::Action action);
    void handleUpdateCheckResult (bool isNewer, const juce::String& version);

    // Opens a link; the browser by default, replaceable so that tests can watch.
    std::function<void (const juce::String& url)> openLink = [] (const juce::String& url)
    { openUrl (url); };

    // Read by the editor, its frame update and tests.
    DropdownMenuComponent& getMenu() noexcept { return menu; }
    juce::Rectangle<int> getDesignBounds() const noexcept { return designBounds; }
    juce::Rectangle<float> getMenuButtonBounds() const noexcept { return menuButtonBounds; }
    juce::Rectangle<float> getUpdateNoticeBounds() const noexcept { return updateNoticeBounds; }
    bool isMenuOpen() const noexcept { return menuOpen; }
    bool isKnobAnimationEnabled() const noexcept { return knobAnimationEnabled; }
    bool isUpdateAvailable() const noexcept { return updateAvailable; }
    bool isUpdateNoticeHovered() const noexcept { return updateNoticeHovered; }
    bool isUpdateCheckRunning() const noexcept { return updateCheckThread != nullptr && updateCheckThread->isThreadRunning(); }
    bool hasUpdateCheck() const noexcept { return updateCheckThread != nullptr; }
    float getGlowBlend() const noexcept { return glowBlend; }
    float getBlueGlowOpacity() const noexcept { return blueGlowOpacity; }
    float getVioletGlowOpacity() const noexcept { return violetGlowOpacity; }
    bool isGlowDirty() const noexcept { return glowDirty; }
    const juce::Image& getBackgroundLayer (int index) const { return backgroundLayers[(size_t) index]; }
    const juce::Image& getBackgroundComposite() const noexcept { return backgroundComposite; }
    juce::Rectangle<int> getLayerImageBounds() const noexcept { return layerImageBounds; }
    juce::Rectangle<int> getProductTitleBounds() const noexcept { return productTitleBounds; }
    juce::Rectangle<int> getMakerTitleBounds() const noexcept { return makerTitleBounds; }

private:
    ColourPalette palette;

public:
    // The editor sets values and callbacks on these and its frame update feeds them.
    WaveComponent wave;
    KnobComponent knob;
    MeterComponent meter;
    SliderComponent outputSlider;

private:
    DropdownMenuComponent menu;
    juce::Rectangle<int> designBounds;
    bool menuOpen = false;
    bool knobAnimationEnabled = true;
    bool updateAvailable = false;
    juce::Rectangle<float> menuButtonBounds;
    juce::Rectangle<float> updateNoticeBounds;
    juce::String latestVersion;
    bool updateNoticeHovered = false;
    float glowBlend = 0.0f;
    float blueGlowOpacity = 0.0f;
    float violetGlowOpacity = 0.0f;
    std::array<juce::Image, 4> backgroundLayers;
    juce::Image backgroundComposite;
    // Letterbox, canvas and the composite stretched over them for the software renderer,
    // redrawn only when the composite or the size changes.
    juce::Image stretchedBackground;
    juce::Image productTitleImage;
    juce::Image makerTitleImage;
    juce::Rectangle<int> productTitleBounds;
    juce::Rectangle<int> makerTitleBounds;
    juce::Rectangle<int> cachedLayoutBounds;
    juce::Rectangle<int> layerImageBounds;
    bool backgroundDirty = true;
    bool glowDirty = true;
    bool titleDirty = true;
    bool stretchDirty = true;
    std::shared_ptr<ntui::EmbeddedFonts> fonts;
    juce::String updateCheckUrl;
    std::unique_ptr<Update::UpdateCheckThread> updateCheckThread;

    void updateMenuBounds();
    void startUpdateCheck();
    void layoutUpdateNotice();
    void paintUpdateNotice (juce::Graphics& g, float s);
    void paintContent (juce::Graphics& g);
    void paintBackgroundFills (juce::Graphics& g);
    void paintStretchedBackground (juce::Graphics& g);
    void renderBackgroundLayers();
    void paintBaseLayer (juce::Graphics& g, float x, float y, float w, float h);
    void paintOverLayer (juce::Graphics& g, float x, float y, float w, float h);
    void paintBlueGlowLayer (juce::Graphics& g, float x, float y, float w, float h);
    void paintVioletGlowLayer (juce::Graphics& g, float x, float y, float w, float h);
    void compositeBackground();
    void renderTitleImages();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullUiComponent)
};
