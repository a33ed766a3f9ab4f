/*
 * Draws the level meter: for each row, a column of segment pairs whose pictures (off, on, smoothed
 * level, peak hold) follow the levels the owner writes into rowLevels, plus a dB scale and a peak
 * readout. resized() derives every length from one unit u and pre-renders one image per segment
 * state. paint then only picks an image for each segment through getSegmentState. The owner calls
 * updateRow for each row after writing new levels and repaints when it returns true. resized() and
 * reset() empty that cache, so the next call reports a change.
 */
#include "widgets/MeterComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
// Rows 0 (input) and 1 (output); updateRow rejects any other index, and reset and paint loop over
// exactly these.
constexpr int rowCount = 2;
// Same -100 dB that maxPeakDb starts with, so after reset() the readouts show "-inf" again.
constexpr float noPeakDb = -100.0f;
constexpr float lowestReadoutDb = -50.0f; // at or below it the readout shows "-inf"

juce::Font scaleFont (const ntui::EmbeddedFonts& fonts, float height)
{
    return fonts.getFont ("Rubik-Regular", "Rubik", height);
}

// One of the four shadows along the inner edges of a segment square.
ShadowSpec edgeShadow (juce::Colour colour, int radius, juce::Point<int> offset)
{
    // The four edges of one picture share colour and radius and differ only in offset; resized()
    // builds them.
    return { colour, radius, offset, 0, true };
}
} // namespace

MeterScale makeMeterScale()
{
    // With no over segments the 6 dB over range is ignored by getTopDb, so the column spans 0 to
    // -24 dB in 25 steps and each tick sits on segment minus its value.
    return { 25,
             -24.0f,
             0.0f,
             0,
             6.0f,
             { { 0.0f, "0", true },
               { -6.0f, "-6", false },
               { -12.0f, "-12", true },
               { -18.0f, "-18", false },
               { -24.0f, "-24", true } } };
}

MeterComponent::MeterComponent (const ColourPalette& colours, const MeterScale& meterScale)
    : palette (colours),
      scale (meterScale)
{
}

MeterComponent::~MeterComponent() = default;

int MeterComponent::getTotalSegments() const noexcept
{
    // Clamped at zero so a negative count in the scale yields no segments rather than a negative
    // loop bound or vector size.
    return std::max (scale.segmentCount + scale.overSegmentCount, 0);
}

float MeterComponent::getTopDb() const noexcept
{
    // Over segments raise the top by overRangeDb, e.g. maxDb 0 with a 6 dB range puts the top at
    // +6 dB.
    return scale.maxDb + (scale.overSegmentCount > 0 ? scale.overRangeDb : 0.0f);
}

float MeterComponent::getColumnX (int row) const noexcept
{
    // Each pair is two squares 1.25u apart, so row 0 covers 1.875u to 4.125u and row 1 covers 6.5u
    // to 8.75u right of columnsLeft.
    return columnsLeft + segmentSize * (row == 0 ? 1.875f : 6.5f);
}

MeterSegmentState MeterComponent::getSegmentState (int row, int index) const
{
    const auto& levels = rowLevels[row];
    const auto n = getTotalSegments();
    const auto top = getTopDb();
    const auto range = top - scale.minDb;
    // Thresholds fall linearly from top at index 0 to minDb at the last index; with the default
    // scale (top 0, range 24, n 25) segment i's threshold is -i dB.
    const auto threshold = n > 1 ? top - range * (float) index / (float) (n - 1) : scale.maxDb;

    // Over segments show the peak-hold picture while the level reaches them and never the smoothed
    // or plain on picture.
    if (n > 1 && threshold > scale.maxDb)
        return levels.levelDb >= threshold ? MeterSegmentState::peakHold : MeterSegmentState::off;

    // Clamped before rounding, so that huge or infinite levels land on an end segment.
    const auto positionOf = [&] (float levelDb)
    {
        if (range <= 0.0f)
            return 0;

        const auto lastIndex = (float) std::max (n - 1, 0);
        // With the default scale -6.4 dB maps to 6.4 and rounds to segment 6, +3 dB clamps to 0
        // and -90 dB to 24.
        return juce::roundToInt (juce::jlimit (0.0f, lastIndex, (top - levelDb) / range * lastIndex));
    };

    // Peak hold wins over the smoothed level on the same segment, and both win over on/off; levels
    // at or below minDb mark no segment.
    if (levels.peakHoldDb > scale.minDb && index == positionOf (levels.peakHoldDb))
        return MeterSegmentState::peakHold;

    if (levels.smoothedLevelDb > scale.minDb && index == positionOf (levels.smoothedLevelDb))
        return MeterSegmentState::smoothedLevel;

    // A segment is on when the level reaches its threshold: -6.4 dB lights segments 7 to 24 and
    // leaves 0 to 6 off.
    return levels.levelDb >= threshold ? MeterSegmentState::on : MeterSegmentState::off;
}

bool MeterComponent::updateRow (int row)
{
    if (row < 0 || row >= rowCount)
        return false;

    auto& rowState = rowStates[row];
    const auto n = getTotalSegments();
    auto changed = false;

    // A size mismatch, which includes the empty vector after resized() or reset(), counts as a
    // change even if every state stays off.
    if (rowState.states.size() != (size_t) n)
    {
        rowState.states.assign ((size_t) n, (int) MeterSegmentState::off);
        changed = true;
    }

    for (int index = 0; index < n; ++index)
    {
        const auto state = (int) getSegmentState (row, index);

        if (rowState.states[(size_t) index] != state)
        {
            rowState.states[(size_t) index] = state;
            changed = true;
        }
    }

    // Kept in tenths of a dB so differences below the one-decimal display are no change: -3.14 and
    // -3.12 both give -31.
    const auto readout = maxPeakDb[row] > lowestReadoutDb ? juce::roundToInt (maxPeakDb[row] * 10.0f)
                                                          : MeterRowState::noReadout;

    if (rowState.readout != readout)
    {
        rowState.readout = readout;
        changed = true;
    }

    return changed;
}

void MeterComponent::reset()
{
    for (int row = 0; row < rowCount; ++row)
    {
        maxPeakDb[row] = noPeakDb;
        // Emptying the states makes the next updateRow of each row return true.
        rowStates[row] = {};
    }

    repaint();
}

void MeterComponent::mouseDown (const juce::MouseEvent&)
{
    reset();
}

void MeterComponent::resized()
{
    const auto n = (float) getTotalSegments();
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // Height in units of u: n squares, the 0.25u gaps between them, and 8.55u for readout and
    // labels; 39.55u for 25 segments.
    const auto heightInSegments = n + 0.25f * (n - 1.0f) + 8.55f;
    // u is bounded by height and by width; a lone output column may take a width factor about
    // twice as large.
    const auto u = std::min (height / heightInSegments, (showInputRow ? 0.071794875f : 0.15135135f) * width);

    segmentSize = u;
    segmentPitch = 1.25f * u;
    // Centres the whole block vertically; the first segment starts 3.8u into it, below the
    // readout.
    segmentsTop = (height - u * heightInSegments) * 0.5f + 3.8f * u;
    // Without the input row the columns move 3.6875u further left.
    columnsLeft = showInputRow ? width - 9.75f * u
                               : width - 9.75f * u + 4.875f * u - 2.0625f * u - 6.5f * u;
    // The last segment ends at segmentsTop + n u + 0.25u(n - 1); the labels start 2.125u below it.
    labelsTop = segmentsTop + (n + 2.125f) * u + 0.25f * u * (n - 1.0f);

    // Whole pixels, at least 1, so small layouts still get visible edges.
    const auto radius = std::max (juce::roundToInt (0.25f * u), 1);
    const auto step = std::max (juce::roundToInt (0.125f * u), 1);
    const juce::Colour shadowColours[] { palette.purple, palette.deepPurple, palette.deepBlue };

    for (size_t i = 0; i < std::size (segmentShadows); ++i)
        segmentShadows[i] = shade::InnerShadow { edgeShadow (shadowColours[i], radius, { step, 0 }),
                                                 edgeShadow (shadowColours[i], radius, { 0, -step }),
                                                 edgeShadow (shadowColours[i], radius, { -step, 0 }),
                                                 edgeShadow (shadowColours[i], radius, { 0, step }) };

    // Images are redrawn at the new size; the cached row states are then dropped so the owner
    // repaints.
    renderSegmentImages();

    for (auto& rowState : rowStates)
        rowState = {};
}

void MeterComponent::renderSegmentImages()
{
    const auto u = segmentSize;

    // Also catches NaN; null images make paint skip every segment.
    if (! (u > 0.0f))
    {
        for (auto& image : segmentImages)
            image = {};

        return;
    }

    // The image side is ceil(u) whole pixels; the u-sized square fills its top-left, and paint
    // stretches the image onto a u-sized square.
    const auto side = std::max (juce::roundToInt (std::ceil (u)), 1);
    const juce::Colour fills[] { palette.mistBlue, palette.violet, palette.purple, palette.accentBlue };

    juce::Path square;
    square.addRectangle (0.0f, 0.0f, u, u);

    // Image order follows MeterSegmentState so paint can index by state; off is a plain fill, the
    // others add the shadow of entry state - 1.
    for (size_t state = 0; state < std::size (segmentImages); ++state)
    {
        segmentImages[state] = juce::Image (juce::Image::ARGB, side, side, true);
        juce::Graphics g (segmentImages[state]);
        g.setColour (fills[state]);
        g.fillPath (square);

        if (state > 0)
            segmentShadows[state - 1].render (g, square);
    }
}

void MeterComponent::paint (juce::Graphics& g)
{
    const auto n = getTotalSegments();
    const auto u = segmentSize;
    const auto top = getTopDb();
    const auto range = top - scale.minDb;
    const auto firstRow = showInputRow ? 0 : 1;

    const auto labelRight = showInputRow ? columnsLeft - 0.5f * u : columnsLeft + 4.625f * u - 0.5f * u;
    const auto lineThickness = std::max (0.0625f * u, 0.5f);

    for (const auto& tick : scale.ticks)
    {
        // Centres a tick on its level's segment: with the default scale -6 dB lands at segmentsTop
        // + 0.5u + 24 × 1.25u × 6/24, the middle of segment 6.
        const auto y = range > 0.0f ? segmentsTop + 0.5f * u + (float) (n - 1) * segmentPitch * (top - tick.value) / range
                                    : segmentsTop;
        const auto textHeight = (tick.major ? 2.676f : 2.208f) * u;

        drawTextWithFont (g,
                          tick.label,
                          0.0f,
                          y - textHeight * 0.5f,
                          labelRight,
                          textHeight,
                          scaleFont (*fonts, (tick.major ? 2.23f : 1.84f) * u),
                          tick.major ? palette.slateBlue : palette.softBlue,
                          juce::Justification::centredRight);

        g.setColour (palette.slateBlue);

        // The input tick line is drawn only with the input column; the output line always.
        if (showInputRow)
            g.fillRect (juce::Rectangle<float> (columnsLeft, y - lineThickness * 0.5f, 1.375f * u, lineThickness));

        g.fillRect (juce::Rectangle<float> (columnsLeft + 4.625f * u, y - lineThickness * 0.5f, 1.375f * u, lineThickness));
    }

    for (int row = firstRow; row < rowCount; ++row)
    {
        const auto x = getColumnX (row);

        for (int index = 0; index < n; ++index)
        {
            // States are recomputed from the current levels, not read from the cache updateRow
            // fills.
            const auto& image = segmentImages[(size_t) getSegmentState (row, index)];

            if (image.isNull())
                continue;

            const auto y = segmentsTop + (float) index * segmentPitch;

            // A scaled image draw clips itself through an edge table of the whole clip
            // region; narrowed to the pair first, that table stays a few pixels small.
            const juce::Graphics::ScopedSaveState savedState (g);
            g.reduceClipRegion (juce::Rectangle<float> (x, y, 2.25f * u, u).getSmallestIntegerContainer().expanded (1));
            g.drawImage (image, { x, y, u, u }, juce::RectanglePlacement::stretchToFit);
            g.drawImage (image, { x + 1.25f * u, y, u, u }, juce::RectanglePlacement::stretchToFit);
        }
    }

    const auto rowLabelFont = scaleFont (*fonts, 2.23f * u);
    const auto readoutFont = scaleFont (*fonts, 2.2f * u);

    for (int row = firstRow; row < rowCount; ++row)
    {
        const auto x = getColumnX (row);
        drawTextWithFont (g, row == 0 ? "In" : "Out", x - 0.875f * u, labelsTop, 4.0f * u, 2.625f * u, rowLabelFont, palette.slateBlue, juce::Justification::centred);

        const auto peakDb = maxPeakDb[row];
        // One decimal; violet once the peak is above 0 dB.
        drawTextWithFont (g,
                          peakDb > lowestReadoutDb ? juce::String (peakDb, 1) : juce::String ("-inf"),
                          x + 1.125f * u - 3.0f * u - 0.5f * u,
                          segmentsTop - 4.0f * u,
                          6.0f * u,
                          2.6f * u,
                          readoutFont,
                          peakDb > 0.0f ? palette.violet : palette.slateBlue,
                          juce::Justification::centred);
    }
}
