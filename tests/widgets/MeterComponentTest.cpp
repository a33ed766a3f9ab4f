// The level meter: segment pictures for levels, smoothed levels and peaks, the readout
// and its change key, the layout from the component's size, change detection, the
// resetting click, and what a software snapshot shows.
#include "widgets/MeterComponent.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace
{
constexpr int segmentCount = 25; // 0 ... -24 dB, one per dB
const ColourPalette colours;

// Layout numbers written out independently: the meter is 25 + 0.25 * 24 + 8.55 segment
// sides tall, and at most 0.071794875 (two rows) or 0.15135135 (one row) of its width.
struct ExpectedLayout
{
    float u, columnsLeft, segmentsTop, labelsTop;
};

ExpectedLayout expectedLayout (float width, float height, bool twoRows)
{
    const auto u = std::min (height / 39.55f, (twoRows ? 0.071794875f : 0.15135135f) * width);
    const auto segmentsTop = (height - 39.55f * u) / 2.0f + 3.8f * u;
    return { u, width - (twoRows ? 9.75f : 13.4375f) * u, segmentsTop, segmentsTop + 27.125f * u + 6.0f * u };
}

struct MeterFixture : public ::testing::Test
{
    MeterComponent meter { colours, makeMeterScale() };

    void layOut (int width, int height, bool twoRows)
    {
        meter.showInputRow = twoRows;
        meter.setSize (width, height);
        meter.resized(); // also when the size is unchanged but the row count is not
    }

    // Indices of the segments of row that show state.
    std::vector<int> segmentsShowing (int row, MeterSegmentState state) const
    {
        std::vector<int> indices;

        for (int i = 0; i < segmentCount; ++i)
            if (meter.getSegmentState (row, i) == state)
                indices.push_back (i);

        return indices;
    }
};

std::vector<int> range (int first, int last)
{
    std::vector<int> indices;

    for (int i = first; i <= last; ++i)
        indices.push_back (i);

    return indices;
}
} // namespace

TEST_F (MeterFixture, ScaleHasTwentyFiveSegmentsFromZeroToMinus24dBAndFiveTicks)
{
    const auto scale = makeMeterScale();
    EXPECT_EQ (scale.segmentCount, 25);
    EXPECT_EQ (scale.minDb, -24.0f);
    EXPECT_EQ (scale.maxDb, 0.0f);
    EXPECT_EQ (scale.overSegmentCount, 0);

    const std::vector<std::tuple<float, const char*, bool>> expectedTicks {
        { 0.0f, "0", true }, { -6.0f, "-6", false }, { -12.0f, "-12", true }, { -18.0f, "-18", false }, { -24.0f, "-24", true }
    };
    ASSERT_EQ (scale.ticks.size(), expectedTicks.size());

    for (size_t i = 0; i < expectedTicks.size(); ++i)
    {
        EXPECT_EQ (scale.ticks[i].value, std::get<0> (expectedTicks[i]));
        EXPECT_EQ (scale.ticks[i].label, std::get<1> (expectedTicks[i]));
        EXPECT_EQ (scale.ticks[i].major, std::get<2> (expectedTicks[i]));
    }
}

TEST_F (MeterFixture, SegmentsAtAndBelowTheLevelAreOn)
{
    // Segment i stands for -i dB and is on when the level reaches it.
    const struct
    {
        float levelDb;
        int firstOn; // 25: none
    } cases[] {
        { -6.5f, 7 },
        { -6.0f, 6 },
        { 0.0f, 0 },
        { 4.0f, 0 },
        { -0.4f, 1 },
        { -24.0f, 24 },
        { -24.1f, 25 },
        { -100.0f, 25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        meter.rowLevels[1] = { c.levelDb, -100.0f, -100.0f };
        EXPECT_EQ (segmentsShowing (1, MeterSegmentState::on), range (c.firstOn, 24));
        EXPECT_EQ (segmentsShowing (1, MeterSegmentState::off), range (0, c.firstOn - 1));
    }
}

TEST_F (MeterFixture, PeakHoldBeatsSmoothedLevelWhichBeatsOnAndOff)
{
    // The picture sits on the segment nearest the level: round (-level), within 0 ... 24;
    // a level at or below -24 dB places none.
    const struct
    {
        float markDb;
        int segment; // -1: none
    } cases[] {
        { -3.4f, 3 },
        { -3.6f, 4 },
        { -23.6f, 24 },
        { -24.0f, -1 },
        { -40.0f, -1 },
        { -0.4f, 0 },
        { 5.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.markDb);
        const auto expected = c.segment < 0 ? std::vector<int>() : std::vector<int> { c.segment };

        for (const auto levelDb : { -100.0f, -10.0f, 0.0f })
        {
            meter.rowLevels[0] = { levelDb, -100.0f, c.markDb };
            EXPECT_EQ (segmentsShowing (0, MeterSegmentState::peakHold), expected);

            meter.rowLevels[0] = { levelDb, c.markDb, -100.0f };
            EXPECT_EQ (segmentsShowing (0, MeterSegmentState::smoothedLevel), expected);
        }
    }

    meter.rowLevels[0] = { -1.0f, -3.4f, -3.4f };
    EXPECT_EQ (segmentsShowing (0, MeterSegmentState::peakHold), std::vector<int> { 3 });
    EXPECT_TRUE (segmentsShowing (0, MeterSegmentState::smoothedLevel).empty());

    meter.rowLevels[0] = { -1.0f, -8.2f, -3.4f };
    EXPECT_EQ (segmentsShowing (0, MeterSegmentState::smoothedLevel), std::vector<int> { 8 });
    EXPECT_EQ (segmentsShowing (0, MeterSegmentState::on), (std::vector<int> { 1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24 }));
}

TEST_F (MeterFixture, LayoutFollowsTheSizeInOneAndTwoRows)
{
    const struct
    {
        int width, height;
        bool twoRows;
    } cases[] {
        { 149, 297, true },
        { 149, 297, false },
        { 60, 297, true },
        { 20, 297, false },
        { 160, 318, true },
        { 400, 100, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.twoRows ? " two rows" : " one row"));
        layOut (c.width, c.height, c.twoRows);
        const auto expected = expectedLayout ((float) c.width, (float) c.height, c.twoRows);

        EXPECT_NEAR (meter.getSegmentSize(), expected.u, 1.0e-4f);
        EXPECT_NEAR (meter.getSegmentPitch(), 1.25f * expected.u, 1.0e-4f);
        EXPECT_NEAR (meter.getColumnsLeft(), expected.columnsLeft, 1.0e-3f);
        EXPECT_NEAR (meter.getSegmentsTop(), expected.segmentsTop, 1.0e-3f);
        EXPECT_NEAR (meter.getLabelsTop(), expected.labelsTop, 1.0e-3f);
    }

    // The worked numbers for 149 x 297: the height limits u in both modes.
    layOut (149, 297, true);
    EXPECT_NEAR (meter.getSegmentSize(), 7.51f, 0.005f);
    EXPECT_NEAR (meter.getColumnsLeft(), 75.8f, 0.05f);
    layOut (149, 297, false);
    EXPECT_NEAR (meter.getSegmentSize(), 7.51f, 0.005f);
    EXPECT_NEAR (meter.getColumnsLeft(), 48.1f, 0.05f);
}

TEST_F (MeterFixture, UpdateRowReportsChangesOnlyWhereTheyAreVisible)
{
    layOut (149, 297, false);
    meter.rowLevels[1] = { -6.5f, -8.0f, -3.0f };
    EXPECT_TRUE (meter.updateRow (1));
    EXPECT_FALSE (meter.updateRow (1));

    meter.rowLevels[1].levelDb = -6.9f; // still segments 7 ... 24
    EXPECT_FALSE (meter.updateRow (1));
    meter.rowLevels[1].levelDb = -5.9f;
    EXPECT_TRUE (meter.updateRow (1));
    meter.rowLevels[1].smoothedLevelDb = -8.4f; // still segment 8
    EXPECT_FALSE (meter.updateRow (1));

    // Resizing and resetting forget what was shown, so the next update repaints.
    meter.resized();
    EXPECT_TRUE (meter.updateRow (1));
    EXPECT_FALSE (meter.updateRow (1));
    meter.reset();
    EXPECT_TRUE (meter.updateRow (1));
    EXPECT_FALSE (meter.updateRow (1));
    EXPECT_EQ (meter.rowLevels[1].levelDb, -5.9f); // levels survive a reset
}

TEST_F (MeterFixture, ReadoutChangesWithItsTenthOfADecibel)
{
    // The readout key is round (10 * peak) above -50 dB and "none" otherwise; an update
    // reports a change exactly when the key changes.
    layOut (149, 297, false);
    meter.updateRow (1);

    const struct
    {
        float peakDb;
        bool changes;
    } steps[] {
        { -50.0f, false },  // -1000 -> none, as before
        { -60.0f, false },  // still none
        { -49.96f, true },  // -500
        { -49.99f, false }, // -500
        { -49.94f, true },  // -499
        { 0.4f, true },     // 4
        { 0.44f, false },   // 4
        { 0.0f, true },     // 0
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.peakDb);
        meter.maxPeakDb[1] = step.peakDb;
        EXPECT_EQ (meter.updateRow (1), step.changes);
    }
}

TEST_F (MeterFixture, RowsOtherThanZeroAndOneAreIgnored)
{
    layOut (149, 297, true);
    meter.rowLevels[0] = { -3.0f, -4.0f, -2.0f };
    meter.rowLevels[1] = { -12.0f, -13.0f, -10.0f };
    meter.maxPeakDb[0] = -2.0f;
    meter.maxPeakDb[1] = -10.0f;
    meter.updateRow (0);
    meter.updateRow (1);
    const auto before = test_support::renderComponent (meter);

    for (const auto row : { -1, 2, -1000, 1000 })
        EXPECT_FALSE (meter.updateRow (row)) << row;

    EXPECT_FALSE (meter.updateRow (0));
    EXPECT_FALSE (meter.updateRow (1));
    EXPECT_EQ (test_support::countDifferingPixels (before, test_support::renderComponent (meter), meter.getLocalBounds()), 0);
}

namespace
{
// The readouts as the meter should draw them, on their own transparent image: each text
// centred in a box 6 u wide and 2.6 u high whose top is 4 u above the first segment.
struct ExpectedReadout
{
    float columnX;
    juce::String text;
    juce::Colour colour;
};

juce::Image expectedReadouts (juce::Rectangle<int> bounds, const ExpectedLayout& layout, std::initializer_list<ExpectedReadout> readouts)
{
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    juce::Graphics g (image);
    g.setFont (getSharedFonts()->getFont ("Rubik-Regular", "Rubik", 2.2f * layout.u));

    for (const auto& readout : readouts)
    {
        g.setColour (readout.colour);
        g.drawText (readout.text,
                    juce::Rectangle<float> (readout.columnX - 2.375f * layout.u, layout.segmentsTop - 4.0f * layout.u, 6.0f * layout.u, 2.6f * layout.u),
                    juce::Justification::centred,
                    false);
    }

    return image;
}

juce::Rectangle<int> readoutArea (const ExpectedLayout& layout, float columnX)
{
    return juce::Rectangle<float> (columnX - 2.375f * layout.u, layout.segmentsTop - 4.0f * layout.u, 6.0f * layout.u, 2.6f * layout.u)
        .getSmallestIntegerContainer()
        .expanded (2);
}

// Centres of the runs of pixels along row y whose colour lies within tolerance of colour.
std::vector<float> runCentres (const juce::Image& image, float y, juce::Colour colour, int tolerance)
{
    std::vector<float> centres;
    auto runStart = -1;

    for (int x = 0; x <= image.getWidth(); ++x)
    {
        const auto inside = x < image.getWidth() && test_support::colourDistance (test_support::pixelAt (image, (float) x, y), colour) <= tolerance;

        if (inside && runStart < 0)
            runStart = x;
        else if (! inside && runStart >= 0)
        {
            centres.push_back (0.5f * (float) (runStart + x));
            runStart = -1;
        }
    }

    return centres;
}
} // namespace

TEST_F (MeterFixture, SnapshotShowsEachPictureWhereTheLayoutPutsIt)
{
    // A -6 dB row with the smoothed level at -9 dB and the peak at -3 dB: segments 0 ... 5
    // off except 3 (peak), 6 ... 24 on except 9 (smoothed). Probed at the centre of each
    // square of the pair.
    layOut (160, 318, true);
    const auto layout = expectedLayout (160.0f, 318.0f, true);
    meter.rowLevels[0] = { -6.0f, -9.0f, -3.0f };
    meter.rowLevels[1] = { -6.0f, -9.0f, -3.0f };
    const auto image = test_support::renderComponent (meter);

    for (int row = 0; row < 2; ++row)
    {
        const auto columnX = layout.columnsLeft + (row == 0 ? 1.875f : 6.5f) * layout.u;

        for (int segment = 0; segment < segmentCount; ++segment)
        {
            const auto expected = segment == 3   ? colours.accentBlue
                                  : segment == 9 ? colours.purple
                                  : segment >= 6 ? colours.violet
                                                 : colours.mistBlue;
            const auto y = layout.segmentsTop + 1.25f * layout.u * (float) segment + 0.5f * layout.u;

            for (const auto x : { columnX + 0.5f * layout.u, columnX + 1.75f * layout.u })
                EXPECT_LE (test_support::colourDistance (test_support::pixelAt (image, x, y), expected), 24)
                    << "row " << row << ", segment " << segment << ", x " << x;
        }
    }

    // The lit pictures darken towards their edges: inner shadows in a deeper purple.
    const auto columnX = layout.columnsLeft + 6.5f * layout.u;
    const auto litY = layout.segmentsTop + 1.25f * layout.u * 20.0f;
    const auto centre = test_support::pixelAt (image, columnX + 0.5f * layout.u, litY + 0.5f * layout.u);
    const auto edge = test_support::pixelAt (image, columnX + 0.5f * layout.u, litY + 1.0f);
    EXPECT_LT (test_support::colourDistance (edge, colours.purple), test_support::colourDistance (centre, colours.purple) - 20);
}

TEST_F (MeterFixture, OneRowLayoutDrawsOnlyTheOutputColumn)
{
    for (const auto twoRows : { true, false })
    {
        SCOPED_TRACE (twoRows ? "two rows" : "one row");
        layOut (149, 297, twoRows);
        const auto layout = expectedLayout (149.0f, 297.0f, twoRows);
        meter.rowLevels[0] = { 0.0f, -100.0f, -100.0f };
        meter.rowLevels[1] = { 0.0f, -100.0f, -100.0f };
        const auto image = test_support::renderComponent (meter);

        // Along the middle of the lowest segment, one run of violet per square.
        std::vector<float> expectedCentres;

        for (int row = twoRows ? 0 : 1; row < 2; ++row)
        {
            const auto columnX = layout.columnsLeft + (row == 0 ? 1.875f : 6.5f) * layout.u;
            expectedCentres.push_back (columnX + 0.5f * layout.u);
            expectedCentres.push_back (columnX + 1.75f * layout.u);
        }

        const auto centres = runCentres (image, layout.segmentsTop + 30.0f * layout.u + 0.5f * layout.u, colours.violet, 24);
        ASSERT_EQ (centres.size(), expectedCentres.size());

        for (size_t i = 0; i < centres.size(); ++i)
            EXPECT_NEAR (centres[i], expectedCentres[i], 1.0f);
    }
}

TEST_F (MeterFixture, ReadoutShowsTheHighestLevelToOneDecimal)
{
    layOut (160, 318, true);
    const auto layout = expectedLayout (160.0f, 318.0f, true);
    const auto inputX = layout.columnsLeft + 1.875f * layout.u;
    const auto outputX = layout.columnsLeft + 6.5f * layout.u;

    const struct
    {
        float peakDb;
        const char* text;
        juce::Colour colour;
    } cases[] {
        { -50.0f, "-inf", colours.slateBlue },
        { -100.0f, "-inf", colours.slateBlue },
        { -49.96f, "-50.0", colours.slateBlue },
        { -3.24f, "-3.2", colours.slateBlue },
        { 0.0f, "0.0", colours.slateBlue },
        { 0.4f, "0.4", colours.violet },
        { 6.0f, "6.0", colours.violet },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        meter.maxPeakDb[0] = c.peakDb;
        const auto image = test_support::renderComponent (meter);
        const auto area = readoutArea (layout, inputX).getUnion (readoutArea (layout, outputX));
        const auto expected = expectedReadouts (meter.getLocalBounds(), layout, { { inputX, c.text, c.colour }, { outputX, "-inf", colours.slateBlue } });

        EXPECT_GT (test_support::countPaintedPixels (image, area), 20);
        EXPECT_EQ (test_support::countDifferingPixels (image, expected, area), 0);
    }
}

TEST_F (MeterFixture, ClickClearsTheReadouts)
{
    layOut (160, 318, true);
    const auto layout = expectedLayout (160.0f, 318.0f, true);
    meter.rowLevels[1] = { -6.0f, -6.0f, -3.2f };
    meter.maxPeakDb[0] = -20.0f;
    meter.maxPeakDb[1] = -3.2f;
    meter.updateRow (0);
    meter.updateRow (1);

    meter.mouseDown (test_support::makeMouseEvent (meter, { 20.0f, 300.0f }));

    EXPECT_EQ (meter.maxPeakDb[0], -100.0f);
    EXPECT_EQ (meter.maxPeakDb[1], -100.0f);
    EXPECT_TRUE (meter.updateRow (1));
    EXPECT_EQ (meter.getSegmentState (1, 3), MeterSegmentState::peakHold); // the levels stay

    const auto inputX = layout.columnsLeft + 1.875f * layout.u;
    const auto outputX = layout.columnsLeft + 6.5f * layout.u;
    const auto expected = expectedReadouts (meter.getLocalBounds(), layout, { { inputX, "-inf", colours.slateBlue }, { outputX, "-inf", colours.slateBlue } });
    const auto area = readoutArea (layout, inputX).getUnion (readoutArea (layout, outputX));
    EXPECT_EQ (test_support::countDifferingPixels (test_support::renderComponent (meter), expected, area), 0);
}

TEST_F (MeterFixture, EmptyMeterDrawsNoSegments)
{
    meter.rowLevels[1] = { 0.0f, -3.0f, -1.0f };
    meter.maxPeakDb[1] = -1.0f;

    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (149, 0), juce::Point<int> (0, 297) })
    {
        SCOPED_TRACE (size.toString());
        layOut (149, 297, false); // a real size first, so that pictures of that size have existed
        layOut (size.x, size.y, false);
        EXPECT_EQ (meter.getSegmentSize(), 0.0f);
        EXPECT_TRUE (meter.updateRow (1));

        // Painted straight onto a canvas as large as the meter's usual size, unclipped: with
        // a segment size of 0 every segment, tick, label and readout has no extent.
        juce::Image canvas (juce::Image::ARGB, 160, 320, true);
        {
            juce::Graphics g (canvas);
            meter.paint (g);
        }
        EXPECT_EQ (test_support::countPaintedPixels (canvas, canvas.getBounds()), 0);
    }
}
