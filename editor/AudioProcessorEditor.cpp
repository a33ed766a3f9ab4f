/*
 * Builds the plug-in's editor around a full-window UI component and wires its mix knob and output
 * slider to the host parameters eqMix and outputGain, including change gestures. On each frame it
 * reads the processor's atomics: host bypass, playing state, output levels and the raw parameter
 * values. It then drains the waveform FIFO into per-band level analysis and turns cuts, band
 * levels and pitch into the wave layers' size, scale, morph, opacity, hue and rotation. Once the
 * OpenGL context is created, the editor checks the renderer and posts a switch to software
 * rendering when that renderer is blocked.
 */
#include "editor/AudioProcessorEditor.h"

#include "editor/RendererCheck.h"
#include "editor/RmsDecibels.h"
#include "editor/SettingsFile.h"
#include "editor/WindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
// The lower bound is tested first, so when lo > hi, x below lo gives lo and anything else gives
// hi; for example, x 5 with lo 3 and hi 1 gives 1.
float clampLowFirst (float x, float lo, float hi) noexcept
{
    return x < lo ? lo : std::min (x, hi);
}

// A null result from glGetString becomes an empty String.
juce::String glString (juce::uint32 name)
{
    const auto* text = juce::gl::glGetString (name);
    return text != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (text)) : juce::String();
}

// Bits 0 to 4 of a layer's bandMask are read; bit 0 selects the shelf's smoothers and bit k
// selects processor band k - 1.
constexpr int waveBandCount = 5;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

AudioProcessorEditor::AudioProcessorEditor (AudioProcessor& p, const juce::String& updateCheckUrl)
    : juce::AudioProcessorEditor (p),
      processor (p)
{
    // Counts the processor's open editors; the destructor undoes this.
    processor.openEditorCount.fetch_add (1);

    setLookAndFeel (&styles);

    // The editor is its own renderer, so newOpenGLContextCreated runs once the context is
    // attached.
    openGLContext.setRenderer (this);
    openGLContext.attachTo (*this);

    fullUi = std::make_unique<FullUiComponent> (ColourPalette(), updateCheckUrl);
    addAndMakeVisible (*fullUi);
    addChildComponent (hostBypassOverlay);

    // Values go to the host only on user changes; frame updates set the widgets with
    // dontSendNotification, so no echo loop forms.
    fullUi->knob.onValueChange = [this]
    { sendMixToHost(); };
    fullUi->outputSlider.onValueChange = [this]
    { sendOutputGainToHost(); };

    // The widgets report each change of the user's inside a drag start and end (a press, a
    // wheel step, a typed value or a reset): the host's change gestures. A widget destroyed
    // during a drag still ends it.
    fullUi->knob.onDragStart = [this]
    { beginChangeGesture ("eqMix"); };
    fullUi->knob.onDragEnd = [this]
    { endChangeGesture ("eqMix"); };
    fullUi->outputSlider.onDragStart = [this]
    { beginChangeGesture ("outputGain"); };
    fullUi->outputSlider.onDragEnd = [this]
    { endChangeGesture ("outputGain"); };

    // Initial values are read from the raw parameters without notification, so opening the editor
    // sends nothing to the host.
    fullUi->knob.setValue (*processor.valueTreeState.getRawParameterValue ("eqMix"), juce::dontSendNotification);
    fullUi->updateGlow();
    fullUi->outputSlider.setValue (*processor.valueTreeState.getRawParameterValue ("outputGain"), juce::dontSendNotification);

    setWantsKeyboardFocus (true);

    const auto size = readInitialEditorSize();

    setResizable (false, true);
    getConstrainer()->setFixedAspectRatio (editorAspectRatio);
    setResizeLimits (minEditorWidth, minEditorHeight, maxEditorWidth, maxEditorHeight);
    setSize (size.width, size.height);

    // The flag is set only after setSize, so the resized calls that setSize triggers save nothing;
    // the restored size is then saved once here.
    sizeRestored = true;
    saveWindowSize (getWidth(), getHeight());
}

AudioProcessorEditor::~AudioProcessorEditor()
{
    // Never below zero, whatever the order in which editors come and go.
    if (processor.openEditorCount.fetch_sub (1) <= 1)
        processor.openEditorCount.store (0);

    openGLContext.detach();
    setLookAndFeel (nullptr);
}

void AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void AudioProcessorEditor::resized()
{
    const auto area = getLocalBounds();

    if (fullUi != nullptr)
        fullUi->setBounds (area);

    hostBypassOverlay.setBounds (area);

    if (sizeRestored)
        saveWindowSize (getWidth(), getHeight());
}

void AudioProcessorEditor::newOpenGLContextCreated()
{
    checkRenderer (glString (juce::gl::GL_VENDOR), glString (juce::gl::GL_RENDERER), glString (juce::gl::GL_VERSION));
}

void AudioProcessorEditor::renderOpenGL() {}

void AudioProcessorEditor::openGLContextClosing() {}

bool AudioProcessorEditor::checkRenderer (const juce::String& vendor, const juce::String& renderer, const juce::String& version)
{
    // Returns true only for the first blocked renderer seen: after glFallbackPosted.exchange has
    // run once, every later blocked check returns false without posting again.
    if (! isBlockedRenderer (vendor, renderer, version) || glFallbackPosted.exchange (true))
        return false;

    // The detach is posted to the message thread through safeThis, so nothing runs if the editor
    // has been deleted by then.
    juce::MessageManager::callAsync ([editor = safeThis]
                                     {
                                         if (auto* e = editor.getComponent())
                                             e->fallBackToSoftwareRenderer(); });
    return true;
}

void AudioProcessorEditor::fallBackToSoftwareRenderer()
{
    openGLContext.detach();
    repaint();
}

void AudioProcessorEditor::sendMixToHost()
{
    if (auto* param = processor.valueTreeState.getParameter ("eqMix"))
        param->setValueNotifyingHost (param->convertTo0to1 ((float) fullUi->knob.getValue()));
}

void AudioProcessorEditor::sendOutputGainToHost()
{
    if (auto* param = processor.valueTreeState.getParameter ("outputGain"))
        param->setValueNotifyingHost (param->convertTo0to1 ((float) fullUi->outputSlider.getValue()));
}

void AudioProcessorEditor::beginChangeGesture (const juce::String& parameterId)
{
    if (auto* param = processor.valueTreeState.getParameter (parameterId))
        param->beginChangeGesture();
}

void AudioProcessorEditor::endChangeGesture (const juce::String& parameterId)
{
    if (auto* param = processor.valueTreeState.getParameter (parameterId))
        param->endChangeGesture();
}

//==============================================================================
void AudioProcessorEditor::updateFrame()
{
    // Seconds from the high-resolution counter; this overload skips the visibility check that
    // displayFrame makes.
    updateFrame (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void AudioProcessorEditor::displayFrame (double now)
{
    // A window no one can see has no display frames: no update, and so no repaint.
    if (! windowVisibility.isViewable (now))
    {
        framesPaused = true;
        return;
    }

    // The first visible frame after a pause drops the FIFO backlog before updating.
    if (framesPaused)
    {
        framesPaused = false;
        discardWaveformBacklog();
    }

    updateFrame (now);
}

void AudioProcessorEditor::updateFrame (double now)
{
    if (fullUi == nullptr)
        return;

    const auto bypassed = processor.bypassed.load (std::memory_order_relaxed);
    const auto playing = processor.playing.load (std::memory_order_relaxed);

    // The overlay is touched only when the bypass state changes, and it is brought to the front
    // without focus when shown.
    if (bypassed != hostBypassShown)
    {
        hostBypassShown = bypassed;
        hostBypassOverlay.setVisible (bypassed);

        if (bypassed)
            hostBypassOverlay.toFront (false);
    }

    // When playback starts, the ballistics and the meter restart, so peaks from before playback do
    // not carry over.
    if (playing && ! outputBallistics.wasPlaying)
    {
        outputBallistics.reset();
        fullUi->meter.reset();
    }
    outputBallistics.wasPlaying = playing;

    // The louder of the two output channels' levels.
    const auto outputLevelDb = std::max (processor.outputLevelDb[0].load (std::memory_order_relaxed),
                                         processor.outputLevelDb[1].load (std::memory_order_relaxed));
    outputBallistics.update (outputLevelDb, now);
    updateMeter (outputLevelDb, now);

    const auto mixValue = processor.valueTreeState.getRawParameterValue ("eqMix")->load();
    fullUi->knob.setValue (mixValue, juce::dontSendNotification);
    fullUi->updateGlow();
    fullUi->outputSlider.setValue (processor.valueTreeState.getRawParameterValue ("outputGain")->load(), juce::dontSendNotification);

    // The first frame only stores its time; while the previous time is 0 or below there is no
    // interval yet.
    const auto previousFrameTime = lastFrameTime;
    lastFrameTime = now;

    if (previousFrameTime <= 0.0)
        return;

    const auto dt = (float) (now - previousFrameTime);

    // A hidden window or a stalled host: skip rather than jump.
    if (dt <= 0.0f || dt > 0.5f)
        return;

    drainWaveformFifo();
    updateWaveAnimation (mixValue, dt);
}

// Only row 1, the output row, is fed: the input row is hidden once, then row 1 gets the output
// level, the ballistics' peak hold and a smoothed level of -100, and a new maximum peak updates
// the row again.
void AudioProcessorEditor::updateMeter (float outputLevelDb, double)
{
    auto& meter = fullUi->meter;

    if (meter.showInputRow)
    {
        meter.showInputRow = false;
        meter.resized();
        meter.repaint();
    }

    meter.rowLevels[1].levelDb = outputLevelDb;
    meter.rowLevels[1].smoothedLevelDb = -100.0f;
    meter.rowLevels[1].peakHoldDb = outputBallistics.peakHoldDb;

    if (meter.updateRow (1))
        meter.repaint();

    if (outputLevelDb > meter.maxPeakDb[1])
    {
        meter.maxPeakDb[1] = outputLevelDb;

        if (meter.updateRow (1))
            meter.repaint();
    }
}

void AudioProcessorEditor::updateWaveAnimation (float mixValue, float dt)
{
    // Smoother times are copied from the editor's fields on every frame, so a change to those
    // fields applies from the next step.
    for (auto& s : cutSmoothers)
    {
        s.attackMs = cutAttackMs;
        s.releaseMs = cutReleaseMs;
    }

    for (auto& s : bandLevelSmoothers)
    {
        s.attackMs = bandLevelAttackMs;
        s.releaseMs = bandLevelReleaseMs;
    }

    pitchSmoother.attackMs = pitchAttackMs;
    pitchSmoother.releaseMs = pitchReleaseMs;

    // The processor's gains are at most 0 dB, so a cut is a positive number.
    cutSmoothers[0].step (-processor.shelfGainDb.load (std::memory_order_relaxed), dt);
    // Index k follows processor band k - 1, with index 0 taken by the shelf above.
    for (size_t k = 1; k < cutSmoothers.size(); ++k)
        cutSmoothers[k].step (-processor.bandGainDb[k - 1].load (std::memory_order_relaxed), dt);

    for (size_t k = 0; k < bandLevelSmoothers.size(); ++k)
        bandLevelSmoothers[k].step (bandLevelsDb[k], dt);

    pitchSmoother.step (processor.fundamentalFrequency.load (std::memory_order_relaxed), dt);

    std::array<float, 3> cutEnergy {};
    std::array<float, 3> layerLevelDb {};

    // Each layer takes the largest smoothed cut and the largest smoothed band level over the bands
    // in its bandMask; with no bits set, the cut stays 0 and the level stays -100.
    for (size_t i = 0; i < waveLayerTunings.size(); ++i)
    {
        auto cut = 0.0f;
        auto level = -100.0f;

        for (int k = 0; k < waveBandCount; ++k)
        {
            if ((waveLayerTunings[i].bandMask & (1 << k)) == 0)
                continue;

            cut = std::max (cut, cutSmoothers[(size_t) k].value);
            level = std::max (level, bandLevelSmoothers[(size_t) k].value);
        }

        // The cut in dB is mapped to an energy of 1 - exp(-cut / 8) between 0 and 1: 8 dB gives
        // about 0.63 and 0 dB gives 0.
        cutEnergy[i] = clampLowFirst (1.0f - std::exp (-0.125f * std::max (cut, 0.0f)), 0.0f, 1.0f);
        layerLevelDb[i] = level;
    }

    // mix runs from 0 to 1 as the mix value goes from 0 to 100. o rises from 0 at 100 to 1 at 125,
    // and overMix smooths it as 3o² - 2o³; for example, 112.5 gives o 0.5 and overMix 0.5.
    const auto mix = clampLowFirst (mixValue * 0.01f, 0.0f, 1.0f);
    const auto o = clampLowFirst ((mixValue - 100.0f) * 0.04f, 0.0f, 1.0f);
    const auto overMix = (3.0f - 2.0f * o) * o * o;

    // Floor and ceiling are put in order, and the range is taken as at least 1 dB, so levelScale
    // is at most 1.
    const auto levelLo = std::min (bandLevelFloorDb, bandLevelCeilingDb);
    const auto levelHi = std::max (bandLevelFloorDb, bandLevelCeilingDb);
    const auto levelScale = 1.0f / std::max (levelHi - levelLo, 1.0f);

    auto& wave = fullUi->wave;
    // The depth is raised for the updates below and lowered at the end, where one pending repaint
    // is requested once it returns to zero.
    ++wave.updateBatchDepth;

    // A field is written, with a repaint request, only when it moves by more than its threshold,
    // so still layers ask for no repaint.
    const auto writeIfMoved = [&wave] (float& field, float newValue, float threshold)
    {
        if (std::abs (field - newValue) > threshold)
        {
            field = newValue;
            wave.requestRepaint();
        }
    };

    for (size_t i = 0; i < waveLayerTunings.size() && i < wave.layers.size(); ++i)
    {
        const auto& t = waveLayerTunings[i];
        auto& layer = wave.layers[i];
        const auto e = cutEnergy[i];

        writeIfMoved (layer.size, t.sizeAtZeroMix + (t.sizeAtFullMix - t.sizeAtZeroMix) * mix, 0.0005f);

        // x is the level normalised to 0..1 between floor and ceiling. Scale is 1 + (3 -
        // 2x)·x²·mix·levelPulse, so x 0.5 with mix 1 and levelPulse 0.2 gives 1.1.
        const auto x = clampLowFirst ((layerLevelDb[i] - levelLo) * levelScale, 0.0f, 1.0f);
        writeIfMoved (layer.scale, (3.0f - 2.0f * x) * x * (mix * t.levelPulse * x) + 1.0f, 0.0005f);

        const auto morph = e * t.morphPerCut + t.morphBase;
        writeIfMoved (layer.morph, morph < 0.0f ? 0.0f : std::min (t.morphMax, morph), 0.0005f);

        const auto fill = std::sqrt (e) * t.opacityPerCut + t.opacityBase;
        writeIfMoved (layer.fillOpacity, fill < 0.0f ? 0.0f : std::min (t.opacityMax, fill), 0.001f);

        writeIfMoved (layer.hueShiftDegrees, overMix * t.overMixHueShiftDegrees, 0.1f);
    }

    const auto pitch = pitchSmoother.value;
    // Speed follows the pitch in octaves from pitchReferenceHz, at a third of maxPhaseSpeed per
    // octave and capped at three octaves either way; twice the reference gives maxPhaseSpeed / 3.
    // A pitch of 20 Hz or below leaves the waves still.
    const auto phaseSpeed = pitch > 20.0f
                                ? clampLowFirst (std::log2 (pitch / pitchReferenceHz) * 0.33333334f, -1.0f, 1.0f) * maxPhaseSpeed
                                : 0.0f;

    for (size_t i = 0; i < wavePhases.size(); ++i)
    {
        auto& phase = wavePhases[i];
        phase += phaseSpeed * waveLayerTunings[i].phaseSpeed * dt;

        // A single wrap per frame keeps the phase within ±2π only while one frame advances it by
        // less than 2π.
        if (phase > twoPi)
            phase -= twoPi;
        if (phase < -twoPi)
            phase += twoPi;

        if (i < wave.layers.size())
            writeIfMoved (wave.layers[i].rotation, phase, 0.0005f);
    }

    // morphGain is 1 plus the mean cut energy of the three layers, scaled by morphEnergyGain.
    writeIfMoved (wave.morphGain, (cutEnergy[0] + cutEnergy[1] + cutEnergy[2]) * 0.33333334f * morphEnergyGain + 1.0f, 0.0005f);

    if (wave.updateBatchDepth > 0 && --wave.updateBatchDepth == 0 && wave.repaintPending)
        wave.requestRepaint();
}

//==============================================================================
void AudioProcessorEditor::prepareBandAnalysis (float sampleRate)
{
    // Nothing happens for a rate that is not positive, including NaN, or for a rate within 1 Hz of
    // the prepared one, so the filters are reset only on a real change of rate.
    if (! (sampleRate > 0.0f) || std::abs (analysisSampleRate - sampleRate) < 1.0f)
        return;

    analysisSampleRate = sampleRate;

    for (auto& filter : analysisFilters)
    {
        filter.prepare ({ (double) sampleRate, (juce::uint32) analysisChunkSize, 1 });
        filter.reset();
    }

    // The scratch buffers only ever grow.
    if (fifoChunk.size() < (size_t) analysisChunkSize)
        fifoChunk.resize ((size_t) analysisChunkSize);
    if (bandChunk.size() < (size_t) analysisChunkSize)
        bandChunk.resize ((size_t) analysisChunkSize);

    bandLevelsDb.fill (-100.0f);
}

void AudioProcessorEditor::drainWaveformFifo()
{
    // Prepares again whenever the audio side reports a new waveform rate; until a rate is known,
    // nothing is read.
    prepareBandAnalysis (processor.waveformSampleRate.load (std::memory_order_relaxed));

    if (analysisSampleRate <= 0.0f)
        return;

    if (fifoChunk.empty())
        fifoChunk.resize ((size_t) analysisChunkSize);

    auto& fifo = processor.waveformFifo;
    const auto* buffer = processor.waveformBuffer.data();

    // Each pass reads at most one fifoChunk, copying up to two ranges because the ring may wrap;
    // the loop ends at the first read that yields nothing.
    for (;;)
    {
        const auto wanted = std::min ((int) fifoChunk.size(), fifo.getNumReady());
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (wanted, start1, size1, start2, size2);

        std::copy (buffer + start1, buffer + start1 + size1, fifoChunk.begin());
        std::copy (buffer + start2, buffer + start2 + size2, fifoChunk.begin() + size1);
        fifo.finishedRead (size1 + size2);

        const auto copied = size1 + size2;
        if (copied <= 0)
            break;

        analyseBands (fifoChunk.data(), copied);
    }
}

void AudioProcessorEditor::discardWaveformBacklog()
{
    // What piled up while hidden is old news; the next frames analyse fresh audio only.
    auto& fifo = processor.waveformFifo;
    fifo.finishedRead (fifo.getNumReady());
}

void AudioProcessorEditor::analyseBands (const float* samples, int count)
{
    if (samples == nullptr || count <= 0)
        return;

    if (bandChunk.size() < (size_t) count)
        bandChunk.resize ((size_t) count);

    // Band levels are reported relative to the broadband RMS of the same chunk.
    const auto broadbandDb = rmsDecibels (samples, count);
    const auto rate = (double) analysisSampleRate;

    for (size_t k = 0; k < analysisFilters.size(); ++k)
    {
        // Filter 0 follows the shelf frequency as a low-pass, and filter k follows processor band
        // k - 1 as a band-pass with its Q floored at 0.1; the designs are refreshed on every chunk
        // to track moving frequencies.
        const auto frequency = k == 0 ? processor.shelfFrequency.load (std::memory_order_relaxed)
                                      : processor.bandFrequency[k - 1].load (std::memory_order_relaxed);

        // A frequency of 20 Hz or below, at or above 0.49 times the rate, or NaN, sets the band to
        // -100 and leaves its filter untouched.
        if (! (frequency > 20.0f && frequency < 0.49f * analysisSampleRate))
        {
            bandLevelsDb[k] = -100.0f;
            continue;
        }

        // The filter runs on a copy because every band starts from the same samples.
        std::copy (samples, samples + count, bandChunk.begin());

        // In place, so the filter keeps its state and its pointer to these coefficients.
        auto& coefficients = *analysisFilters[k].state;
        if (k == 0)
            coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, frequency);
        else
            coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeBandPass (rate, frequency, std::max (0.1f, processor.bandQ[k - 1].load (std::memory_order_relaxed)));

        auto* channel = bandChunk.data();
        juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) count);
        analysisFilters[k].process (juce::dsp::ProcessContextReplacing<float> (block));

        const auto bandDb = rmsDecibels (bandChunk.data(), count);
        // Either level at -99 dB or below counts as silence and gives -100; otherwise the result
        // is band minus broadband, limited to -100..24, so a band at -30 against broadband at -20
        // gives -10.
        bandLevelsDb[k] = broadbandDb > -99.0f && bandDb > -99.0f ? clampLowFirst (bandDb - broadbandDb, -100.0f, 24.0f) : -100.0f;
    }
}
