// The settings-and-links panel under the editor's menu button: two option rows with check
// boxes, two link rows with icons and the version. It holds no settings and opens
// nothing itself; its owner places it and acts on its callbacks.
#pragma once

#include "shadows/DropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class DropdownMenuComponent : public juce::Component
{
public:
    enum Action
    {
        openWebsite = 0,
        openUserGuide = 1
    };

    enum ItemKind
    {
        toggle = 0,
        link = 1
    };

    struct Item
    {
        juce::String label; // also identifies a toggle row's option
        int kind = toggle;
        int action = openWebsite; // what a link row reports
        bool checked = false;
        juce::Rectangle<float> bounds; // empty until the first layout
    };

    struct Placement
    {
        int corner = 0; // of the anchor: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
        float offsetX = 0.0f;
        float offsetY = 0.0f;
        float scale = 1.0f; // pixels per design unit
    };

    explicit DropdownMenuComponent (bool showOptions);
    ~DropdownMenuComponent() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Neither calls a callback.
    void setKnobAnimationChecked (bool checked);
    void setSoftStopChecked (bool checked);

    // The menu's bounds, shadow margin included, for a panel aligned to a corner of anchor.
    juce::Rectangle<int> getBoundsForAnchor (juce::Rectangle<float> anchor, const Placement& placement) const;

    // Panel height in design units; the panel is 218 wide.
    float getDesignHeight() const;

    const std::vector<Item>& getItems() const noexcept { return items; }
    juce::Rectangle<float> getPanelBounds() const noexcept { return panelBounds; }
    juce::Rectangle<float> getVersionBounds() const noexcept { return versionBounds; }
    float getOptionsSeparatorY() const noexcept { return optionsSeparatorY; }
    float getFooterSeparatorY() const noexcept { return footerSeparatorY; }
    int getHoveredItem() const noexcept { return hoveredItem; }

    std::function<void (bool)> onKnobAnimationChanged;
    std::function<void (bool)> onSoftStopChanged;
    std::function<void (Action)> onAction;
    std::function<void()> onDismiss;

private:
    void rebuildItems();
    void setToggleRowsChecked (const juce::String& label, bool checked);
    void layoutPanel();
    void paintItems (juce::Graphics& g);
    void drawSeparator (juce::Graphics& g, float yInDesignUnits);
    void drawCheckbox (juce::Graphics& g, juce::Rectangle<float> box, bool checked);
    void drawWebsiteIcon (juce::Graphics& g, juce::Rectangle<float> box);
    void drawUserGuideIcon (juce::Graphics& g, juce::Rectangle<float> box);
    void paintFooter (juce::Graphics& g);
    int getItemIndexAt (juce::Point<float> p) const;
    float getDrawingScale() const;

    std::vector<Item> items;
    shade::DropShadow panelShadow;
    juce::Rectangle<float> panelBounds;
    juce::Rectangle<float> versionBounds;
    float optionsSeparatorY = 0.0f; // design units from the panel's top
    float footerSeparatorY = 0.0f;  // design units from the panel's top
    bool showOptions;
    bool knobAnimationChecked = true;
    bool softStopChecked = true;
    int hoveredItem = -1;

    // Made once: on Linux every typeface made from memory is a new FreeType face, and
    // parsing the icons is not free either.
    juce::Font rowFont;
    juce::Font footerFont;
    juce::Path websiteIcon;
    juce::Path userGuideIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropdownMenuComponent)
};
