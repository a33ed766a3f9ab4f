// The plug-in's window: the full interface with its bypass overlay, rendered through
// OpenGL unless the driver is on the block list, sized from the settings file, and
// following the processor once per display frame.
#pragma once

#include "editor/HostBypassOverlayComponent.h"
#include "editor/LevelBallistics.h"
#include "editor/Styles.h"
#include "editor/ValueSmoother.h"
#include "editor/WaveLayerTuning.h"
#include "editor/WindowVisibilityWatch.h"
#include "processor/AudioProcessor.h"
#include "update/VendorSite.h"
#include "widgets/FullUiComponent.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class AudioProcessorEditor : public juce::AudioProcessorEditor,
                             public juce::OpenGLRenderer
{
public:
    static constexpr int analysisChunkSize = 4096;

    // updateCheckUrl is where the interface asks for the latest version; empty checks nothing.
    explicit AudioProcessorEditor (AudioProcessor& p, const juce::String& updateCheckUrl = Update::updateCheckUrl());
    ~AudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // OpenGL render thread.
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // The frame update, at the current time or at nowSeconds (high-resolution seconds).
    void updateFrame();
    void updateFrame (double nowSeconds);

    // What each display frame runs: the frame update, paused while no part of the window
    // can be seen. A window shown again drops the samples queued while it was hidden.
    void displayFrame (double nowSeconds);

    // The driver check behind newOpenGLContextCreated: any thread. Posts the fall-back to
    // the window's default renderer at most once per editor; true when this call posted it.
    bool checkRenderer (const juce::String& vendor, const juce::String& renderer, const juce::String& version);

    // The band-level analysis of the processor's sample stream.
    void drainWaveformFifo();
    void prepareBandAnalysis (float sampleRate);
    void analyseBands (const float* samples, int count);

    FullUiComponent* getFullUi() const noexcept { return fullUi.get(); }
    const HostBypassOverlayComponent& getHostBypassOverlay() const noexcept { return hostBypassOverlay; }
    // Attached, whether or not the window is on screen yet.
    bool isUsingOpenGL() const noexcept { return openGLContext.getTargetComponent() == this; }

    // The analysis and animation state, for inspection.
    const std::array<float, 5>& getBandLevelsDb() const noexcept { return bandLevelsDb; }
    float getAnalysisSampleRate() const noexcept { return analysisSampleRate; }
    const std::array<float, 3>& getWavePhases() const noexcept { return wavePhases; }
    const LevelBallistics& getOutputBallistics() const noexcept { return outputBallistics; }
    WindowVisibilityWatch& getWindowVisibility() noexcept { return windowVisibility; }

private:
    using AnalysisFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    void sendMixToHost();
    void sendOutputGainToHost();
    void beginChangeGesture (const juce::String& parameterId);
    void endChangeGesture (const juce::String& parameterId);
    void fallBackToSoftwareRenderer();
    void updateMeter (float outputLevelDb, double nowSeconds);
    void updateWaveAnimation (float mixValue, float dt);
    void discardWaveformBacklog();

    Styles styles;
    AudioProcessor& processor;
    HostBypassOverlayComponent hostBypassOverlay;
    std::unique_ptr<FullUiComponent> fullUi;
    bool sizeRestored = false;
    juce::OpenGLContext openGLContext;
    std::atomic<bool> glFallbackPosted { false };
    // Made here on the message thread; the render thread only copies it.
    juce::Component::SafePointer<AudioProcessorEditor> safeThis { this };
    WindowVisibilityWatch windowVisibility { *this };
    bool framesPaused = false;
    juce::VBlankAttachment vBlankAttachment { this, [this]
                                              { displayFrame (juce::Time::getMillisecondCounterHiRes() * 0.001); } };

    LevelBallistics outputBallistics;
    std::array<WaveLayerTuning, 3> waveLayerTunings = defaultWaveLayerTunings;
    float cutAttackMs = 300.0f;
    float cutReleaseMs = 334.0f;
    float pitchAttackMs = 90.0f;
    float pitchReleaseMs = 511.0f;
    float pitchReferenceHz = 80.0f;
    float maxPhaseSpeed = 0.58f;
    float morphEnergyGain = 0.21f;
    float bandLevelFloorDb = -60.0f;
    float bandLevelCeilingDb = 0.0f;
    float bandLevelAttackMs = 150.0f;
    float bandLevelReleaseMs = 300.0f;
    std::array<ValueSmoother, 5> cutSmoothers { { { 0.0f, 30.0f, 200.0f }, { 0.0f, 30.0f, 200.0f }, { 0.0f, 30.0f, 200.0f }, { 0.0f, 30.0f, 200.0f }, { 0.0f, 30.0f, 200.0f } } };
    std::array<ValueSmoother, 5> bandLevelSmoothers { { { -100.0f, 30.0f, 200.0f }, { -100.0f, 30.0f, 200.0f }, { -100.0f, 30.0f, 200.0f }, { -100.0f, 30.0f, 200.0f }, { -100.0f, 30.0f, 200.0f } } };
    ValueSmoother pitchSmoother { 0.0f, 30.0f, 200.0f };
    std::array<AnalysisFilter, 5> analysisFilters;
    std::vector<float> fifoChunk;
    std::vector<float> bandChunk;
    std::array<float, 5> bandLevelsDb { -100.0f, -100.0f, -100.0f, -100.0f, -100.0f };
    float analysisSampleRate = 0.0f;
    std::array<float, 3> wavePhases {};
    double lastFrameTime = 0.0;
    bool hostBypassShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorEditor)
};
