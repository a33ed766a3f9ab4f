// LED-style level meter: a column of segment pairs per row ("In" and "Out"), a dB scale
// on the left and, above each column, the highest level since the last reset.
#pragma once

#include "shadows/InnerShadow.h"
#include "widgets/ColourPalette.h"
#include "widgets/EmbeddedFonts.h"
#include "widgets/ScaleTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

struct MeterScale
{
    int segmentCount = 0;         // from maxDb down to minDb
    float minDb = 0.0f;           // level of the lowest segment
    float maxDb = 0.0f;           // level of the highest normal segment
    int overSegmentCount = 0;     // extra segments above maxDb
    float overRangeDb = 0.0f;     // dB the extra segments cover above maxDb
    std::vector<ScaleTick> ticks; // drawn in this order
};

// 25 segments from 0 down to -24 dB, so segment i stands for -i dB.
MeterScale makeMeterScale();

// What the owner writes for one row every frame, in dB.
struct MeterRowLevels
{
    float levelDb = -100.0f;         // segments at or below it light up
    float smoothedLevelDb = -100.0f; // its segment shows the smoothed-level picture
    float peakHoldDb = -100.0f;      // its segment shows the peak-hold picture
};

enum class MeterSegmentState : int
{
    off = 0,
    on = 1,
    smoothedLevel = 2,
    peakHold = 3
};

// A row as last computed, so that updateRow can tell whether anything visible changed.
struct MeterRowState
{
    static constexpr int noReadout = -1000;

    std::vector<int> states; // one MeterSegmentState per segment, empty until the first update
    int readout = noReadout; // tenths of a dB
};

class MeterComponent : public juce::Component
{
public:
    MeterComponent (const ColourPalette& colours, const MeterScale& meterScale);
    ~MeterComponent() override;

    // A click anywhere clears the readouts.
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Recomputes a row's segment states and readout; true when anything visible changed,
    // which always holds for the first call after resized() or reset(). Rows other than
    // 0 and 1 are ignored.
    bool updateRow (int row);

    // Clears the readouts and the change detection; the levels stay as they are.
    void reset();

    // The picture of segment index (0 at the top) of row 0 or 1.
    MeterSegmentState getSegmentState (int row, int index) const;

    // Layout of the last resized(), in pixels.
    float getSegmentSize() const noexcept { return segmentSize; }
    float getSegmentPitch() const noexcept { return segmentPitch; }
    float getSegmentsTop() const noexcept { return segmentsTop; }
    float getColumnsLeft() const noexcept { return columnsLeft; }
    float getLabelsTop() const noexcept { return labelsTop; }

private:
    ColourPalette palette;
    MeterScale scale;

public:
    // Written by the owner; after changing showInputRow it calls resized() and repaints.
    bool showInputRow = true;                // both rows when true, only "Out" when false
    MeterRowLevels rowLevels[2];             // 0 = input, 1 = output
    float maxPeakDb[2] { -100.0f, -100.0f }; // highest level since the last reset, shown by the readouts

private:
    int getTotalSegments() const noexcept;
    float getTopDb() const noexcept;
    float getColumnX (int row) const noexcept;
    void renderSegmentImages();

    shade::InnerShadow segmentShadows[3]; // of the on, smoothed-level and peak-hold pictures
    juce::Image segmentImages[4];         // one per MeterSegmentState
    MeterRowState rowStates[2];
    float segmentSize = 0.0f;  // u, side of one segment square
    float segmentPitch = 0.0f; // 1.25 u
    float segmentsTop = 0.0f;  // y of segment 0
    float columnsLeft = 0.0f;  // x origin of the tick lines and columns
    float labelsTop = 0.0f;    // y of the row labels
    std::shared_ptr<ntui::EmbeddedFonts> fonts = getSharedFonts();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};
