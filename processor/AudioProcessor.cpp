/*
 * Runs the plug-in's audio: a chain of low cut, dynamic band, pitch-driven harmonic EQ and
 * resonance suppressor, blended by Mix with a dry copy of each block. prepareToPlay must come
 * first; it sizes every buffer, picks the pitch decimation and the meter coefficients, and ends in
 * reset. processBlock records transport and bypass, meters input and output, and runs the chain
 * unless Mix is 0. The chain feeds averaged mono input to the pitch worker, gives its latest
 * result to the EQ, publishes the EQ's cuts through relaxed atomics and pushes post-EQ samples to
 * the waveform FIFO while an editor is open.
 */
#include "processor/AudioProcessor.h"

#include "dsp/FilterStage.h"
#include "dsp/LoudnessCompensation.h"
#include "editor/AudioProcessorEditor.h"

#include <algorithm>

#include <cmath>

namespace
{
// A restored "value" that is not a finite number would reach the audio path as
// NaN or infinity: replace it by that parameter's default.
void replaceNonFiniteValuesByDefaults (juce::XmlElement& parametersXml,
                                       juce::AudioProcessorValueTreeState& state)
{
    // Only the root's direct PARAM children are visited, and a value that reads as finite passes
    // through unchanged.
    for (auto* param : parametersXml.getChildWithTagNameIterator ("PARAM"))
    {
        if (! param->hasAttribute ("value"))
            continue;

        if (std::isfinite (param->getDoubleAttribute ("value")))
            continue;

        if (auto* parameter = state.getParameter (param->getStringAttribute ("id")))
        {
            // The default is held normalised, so it is mapped back into the parameter's own range;
            // Output Gain's default of 0.5 becomes 0 dB.
            const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
            param->setAttribute ("value", (double) defaultValue);
        }
        else
        {
            // An id this state does not know has no default to offer, so its non-finite value is
            // dropped.
            param->removeAttribute ("value");
        }
    }
}
} // namespace

// Stereo in and out by default; the three raw parameter pointers are fetched once here, so
// processBlock reads them with no lookup by id.
AudioProcessor::AudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "Parameters", createParameterLayout()),
      bypassValue (valueTreeState.getRawParameterValue ("bypass")),
      mixValue (valueTreeState.getRawParameterValue ("eqMix")),
      outputGainValue (valueTreeState.getRawParameterValue ("outputGain"))
{
}

// The members go in reverse order of declaration: the DSP modules first, then the
// pitch worker, whose destructor joins its thread before freeing the tracker.
AudioProcessor::~AudioProcessor() = default;

const juce::String AudioProcessor::getName() const
{
    return "Nortavel Ruvo";
}

namespace
{
// Relaxed stores publish each value on its own, so a reader may see the shelf and the band values
// from different blocks.
void storeRelaxed (std::atomic<float>& value, float newValue) noexcept
{
    value.store (newValue, std::memory_order_relaxed);
}
} // namespace

void AudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A negative block size from the host counts as zero.
    const auto maximumBlock = juce::jmax (0, maximumExpectedSamplesPerBlock);
    const auto usableRate = FilterStages::isUsableSampleRate (sampleRate);

    // The smallest whole factor that brings the rate to maxAnalysisSampleRate or below; a rate 2.2
    // times that limit gives ceil(2.2) = 3. An unusable rate gives 1.
    decimationFactor = usableRate ? juce::jmax (1, (int) std::ceil (sampleRate * (1.0 / maxAnalysisSampleRate))) : 1;
    // Every group in the largest block, rounded up, plus one spare slot; a 512-sample block with
    // factor 3 gives 171 + 1 = 172.
    decimatedBuffer.resize ((size_t) ((maximumBlock + decimationFactor - 1) / decimationFactor + 1));
    decimationCount = 0;
    decimationSum = 0.0f;

    // The tracker sees the decimated rate, and blockSize matches the most samples one
    // feedPitchWorker call can push.
    PitchAnalysisConfig configuration;
    configuration.sampleRate = (float) (sampleRate / decimationFactor);
    configuration.blockSize = (int) decimatedBuffer.size();
    configuration.minFrequency = 50.0f;
    configuration.maxFrequency = 2000.0f;
    configuration.thresholdPriorMean = 0.1f;
    configuration.checkSubharmonics = true;
    configuration.hopMs = 10.0f;
    configuration.transitionSemitones = 2.5f;
    configuration.voicedStayProbability = 0.99f;
    configuration.unvoicedStayProbability = 0.99f;
    configuration.minConfidence = 0.45f;
    configuration.minRms = 0.01f;

    // The worker is created once; later prepare calls only restart the same object.
    if (pitchWorker == nullptr)
        pitchWorker = std::make_unique<PitchAnalysisWorker>();

    // A host that hands over an unusable rate gets no analysis until a usable one
    // arrives: the worker keeps waiting instead of tracking at a rate of zero.
    if (usableRate)
        pitchWorker->restart (configuration);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumBlock, (juce::uint32) getTotalNumOutputChannels() };

    lowCut.frequency = 60.0f;
    lowCut.slopeDbPerOctave = 24;
    lowCut.prepare (spec);

    dynamicBand.enabled = true;
    dynamicBand.frequency = 5500.0f;
    dynamicBand.maxCutDb = -6.0f;
    dynamicBand.q = 0.5f;
    dynamicBand.thresholdDb = -5.0f;
    dynamicBand.ratio = 4.0f;
    dynamicBand.attackMs = 1.0f;
    dynamicBand.releaseMs = 10.0f;
    dynamicBand.prepare (spec);

    harmonicEq.prepare (spec);
    resonanceSuppressor.prepare (spec);

    // The dry copy needs as many channels as either side has, so it can hold the whole block
    // before the chain changes it.
    const auto dryChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    dryBuffer.setSize (dryChannels, maximumBlock, false, false, true);

    waveformScratch.resize ((size_t) maximumBlock);
    // An unusable rate leaves waveformSampleRate at its last usable value rather than writing a
    // zero.
    if (usableRate)
        waveformSampleRate.store ((float) sampleRate);

    if (usableRate)
    {
        // Per-block coefficients, with time counted in blocks of the maximum size: at 48000 Hz and
        // 512 samples, 93.75 blocks per second give an attack of exp(-2.133) ≈ 0.118 and a release
        // of exp(-0.0133) ≈ 0.987.
        const auto blockRate = (float) sampleRate / (float) maximumBlock;
        meterAttackCoef = std::exp (-200.0f / blockRate);
        meterReleaseCoef = std::exp (-1.25f / blockRate);
    }
    else
    {
        // No time base: the meters follow the peaks without ballistics.
        meterAttackCoef = 0.0f;
        meterReleaseCoef = 0.0f;
    }

    // Ends with reset, so the freshly prepared stages, the makeup ramp and the published cuts all
    // start from zero.
    reset();
}

void AudioProcessor::releaseResources()
{
    lowCut.reset();
    dynamicBand.reset();
    harmonicEq.reset();
    resonanceSuppressor.reset();
}

// Also called from runChain when the transport starts; it clears the decimator's partial group,
// the filter states and the makeup ramp.
void AudioProcessor::reset()
{
    if (pitchWorker != nullptr)
        pitchWorker->requestReset();

    decimationCount = 0;
    decimationSum = 0.0f;

    lowCut.reset();
    dynamicBand.reset();
    harmonicEq.reset();
    resonanceSuppressor.reset();

    // Unity gain matches 0 dB, so the next block's makeup ramp starts from no change.
    makeupGainDb = 0.0f;
    makeupGain = 1.0f;

    publishZeroGainsAndFundamental();
}

void AudioProcessor::publishZeroGainsAndFundamental() noexcept
{
    storeRelaxed (shelfGainDb, 0.0f);
    for (auto& gain : bandGainDb)
        storeRelaxed (gain, 0.0f);
    storeRelaxed (fundamentalFrequency, 0.0f);
}

// Index 0 is the shelf and 1 to 4 are the harmonic bands; any other index reads as 0 dB.
float AudioProcessor::getCutGainDb (int index) const noexcept
{
    if (index == 0)
        return shelfGainDb.load (std::memory_order_relaxed);

    if (index >= 1 && index <= 4)
        return bandGainDb[index - 1].load (std::memory_order_relaxed);

    return 0.0f;
}

// A mono buffer feeds the same peak to both meter channels, and a buffer with no channels reads as
// silence.
void AudioProcessor::updatePeakMeter (const juce::AudioBuffer<float>& buffer,
                                      float* envelopes,
                                      std::atomic<float>* levelsDb) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    const auto peak0 = numChannels > 0 ? buffer.getMagnitude (0, 0, numSamples) : 0.0f;
    const auto peak1 = numChannels > 1 ? buffer.getMagnitude (1, 0, numSamples) : peak0;
    const float peaks[] = { peak0, peak1 };

    for (size_t i = 0; i < 2; ++i)
    {
        // A falling peak shrinks the envelope by the release factor once per block; a rising or
        // equal peak keeps meterAttackCoef of the gap, so envelope 0.2, peak 1.0 and coefficient
        // 0.118 give 1.0 - 0.8 × 0.118 ≈ 0.906.
        auto& envelope = envelopes[i];
        const auto peak = peaks[i];

        // A NaN or infinite envelope would never decay again: restart it from the peak.
        if (! std::isfinite (envelope))
            envelope = peak;
        else if (peak < envelope)
            envelope *= meterReleaseCoef;
        else
            envelope = peak + (envelope - peak) * meterAttackCoef;

        // gainToDecibels gives its default floor of -100 dB for a silent envelope.
        storeRelaxed (levelsDb[i], juce::Decibels::gainToDecibels (envelope));
    }
}

void AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Without a play head or a position, the transport counts as stopped.
    auto isPlaying = false;
    if (auto* currentPlayHead = getPlayHead())
        if (const auto position = currentPlayHead->getPosition())
            isPlaying = position->getIsPlaying();
    playing.store (isPlaying, std::memory_order_relaxed);

    // The bypass flag counts as on at a raw value of 0.5 or above.
    const auto isBypassed = bypassValue->load() >= 0.5f;
    bypassed.store (isBypassed, std::memory_order_relaxed);

    if (isBypassed)
    {
        // Zero cuts are published so the editor shows none while bypassed; the framework's base
        // bypass is then called, not this class's override.
        publishZeroGainsAndFundamental();
        juce::AudioProcessor::processBlockBypassed (buffer, midi);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    // Output channels with no matching input are cleared, so they carry no leftover data into the
    // meters or the chain.
    for (auto channel = getTotalNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    // The input meter reads the block after that clearing and before any processing.
    updatePeakMeter (buffer, inputPeakEnvelope, inputLevelDb);

    // The blend takes at most 1, so Mix 125 gives 1.25, capped at 1.0; runChain reads the uncapped
    // value for the shelf.
    const auto mix = juce::jmin (mixValue->load() * 0.01f, 1.0f);

    if (mix > 0.0f)
    {
        runChain (buffer, mix);
    }
    else
    {
        // At Mix 0 the chain is skipped entirely: only output gain applies, and the cuts shown are
        // zero.
        buffer.applyGain (juce::Decibels::decibelsToGain (outputGainValue->load()));
        publishZeroGainsAndFundamental();
    }

    // The output meter reads the block after output gain.
    updatePeakMeter (buffer, outputPeakEnvelope, outputLevelDb);
}

// Input channels are averaged to mono, then every decimationFactor samples are averaged into one.
// A partial group carries over to the next block through decimationSum and decimationCount, so
// with factor 3 a 512-sample block yields 170 samples and leaves 2 pending.
void AudioProcessor::feedPitchWorker (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto inputScale = 1.0f / (float) juce::jmax (1, numInputs);
    const auto* const* inputs = buffer.getArrayOfReadPointers();
    const auto numSamples = buffer.getNumSamples();
    size_t numDecimated = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        auto sample = 0.0f;
        for (int channel = 0; channel < numInputs; ++channel)
            sample += inputs[channel][i];
        sample *= inputScale;

        decimationSum += sample;
        ++decimationCount;

        if (decimationCount >= decimationFactor)
        {
            // Outputs past the end of decimatedBuffer are dropped, never written out of bounds.
            if (numDecimated < decimatedBuffer.size())
                decimatedBuffer[numDecimated++] = decimationSum / (float) decimationCount;

            decimationCount = 0;
            decimationSum = 0.0f;
        }
    }

    // The worker is called only when at least one decimated sample is ready.
    if (numDecimated > 0)
        pitchWorker->pushSamples (decimatedBuffer.data(), (int) numDecimated);
}

void AudioProcessor::readPitchResult() noexcept
{
    // Read on every block while a worker exists, even when stopped, though samples are only fed
    // during playback.
    const auto result = pitchWorker->getLatestResult();
    harmonicEq.detectedPitch = result.frequency;
    // NaN and negative confidences count as none.
    harmonicEq.pitchConfidence = result.confidence > 0.0f ? juce::jmin (result.confidence, 1.0f) : 0.0f;
}

void AudioProcessor::runChain (juce::AudioBuffer<float>& buffer, float mix)
{
    // The first block after a stop-to-play change resets the whole processor once, so the tracker,
    // the filters and the makeup ramp start fresh with playback.
    const auto isPlaying = playing.load (std::memory_order_relaxed);
    if (! isPlaying)
    {
        wasPlaying = false;
    }
    else if (! wasPlaying)
    {
        reset();
        wasPlaying = true;
    }

    if (pitchWorker != nullptr)
    {
        if (isPlaying)
            feedPitchWorker (buffer);

        readPitchResult();
    }

    // One-pole coefficients per block: a 50 ms glide at 93.75 blocks per second gives 1 - exp(-1 /
    // 4.6875) ≈ 0.192.
    const auto blockRate = (float) harmonicEq.sampleRate / (float) harmonicEq.blockSize;
    harmonicEq.pitchCoef = 1.0f - std::exp (-1.0f / (harmonicEq.pitchGlideMs * 0.001f * blockRate));
    harmonicEq.gainCoef = 1.0f - std::exp (-1.0f / (harmonicEq.gainSmoothingMs * 0.001f * blockRate));

    // Above Mix 100 the shelf deepens linearly towards its extended cut and threshold.
    const auto mixAmount = mixValue->load() * 0.01f;
    // These are the values up to Mix 100; above it they are replaced just below.
    harmonicEq.shelfMaxCutDb = -8.0f;
    harmonicEq.shelfThresholdDb = -10.0f;
    if (mixAmount > 1.0f)
    {
        // x runs from 0 at Mix 100 to 1 at Mix 125; at Mix 112.5, x = 0.5 gives half the extended
        // cut plus -4 dB, and x = 0 gives back -8 dB.
        const auto x = (mixAmount - 1.0f) * 4.0f;
        harmonicEq.shelfMaxCutDb = x * harmonicEq.extendedMaxCutDb - (1.0f - x) * 8.0f;
        harmonicEq.shelfThresholdDb = x * harmonicEq.extendedThresholdDb - (1.0f - x) * 10.0f;
    }

    const auto numSamples = buffer.getNumSamples();
    dynamicBand.relativeDetection = true;
    // A 10 ms time constant counted in this block's own size: 48000 / 512 × 0.01 = 0.9375 blocks,
    // so the coefficient is 1 - exp(-1.067) ≈ 0.656.
    dynamicBand.smoothingCoef = 1.0f - std::exp (-1.0f / ((float) getSampleRate() / (float) numSamples * 0.01f));

    // A block larger than the prepared one grows the dry copy before the copy is taken.
    if (dryBuffer.getNumChannels() < buffer.getNumChannels() || dryBuffer.getNumSamples() < numSamples)
        dryBuffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
    // The copy is taken before any stage runs, so applyMakeupAndMix can blend in the unprocessed
    // signal.
    dryBuffer.makeCopyOf (buffer, true);

    // Order matters: low cut, then dynamic band, then the harmonic EQ whose cuts are published
    // next.
    lowCut.process (buffer);
    dynamicBand.process (buffer);
    harmonicEq.process (buffer);

    publishChainValues();

    // The waveform shows the signal after the EQ and before the suppressor, and the mono mix is
    // only made while an editor is open.
    if (openEditorCount.load() > 0)
        pushWaveformSamples (buffer);

    if (resonanceSuppressor.active && ! resonanceSuppressor.bands.empty())
    {
        // The suppressor runs in chunks of at most maxChunkSize; 500 samples in chunks of 128
        // gives 128, 128, 128 and 116.
        const auto chunkSize = juce::jmax (1, resonanceSuppressor.maxChunkSize);
        for (int start = 0; start < numSamples; start += chunkSize)
            resonanceSuppressor.process (buffer, start, juce::jmin (chunkSize, numSamples - start));
    }

    // Without a usable rate there is no frequency axis to weigh the cuts on.
    const auto sampleRate = getSampleRate();
    // Cleared every block, so an unusable rate means no compensation rather than a stale value.
    loudnessCompensationDb = 0.0f;

    if (FilterStages::isUsableSampleRate (sampleRate))
    {
        // The frequency grid is rebuilt only when the rate changes.
        if (compensationGrid.sampleRate != sampleRate)
            compensationGrid = LoudnessCompensation::makeFrequencyGrid (sampleRate);

        loudnessCompensationDb = LoudnessCompensation::computeGainDb (harmonicEq, resonanceSuppressor, compensationGrid, mix);
    }

    const auto& bands = harmonicEq.bands;
    // The weights 0.4, 0.3, 0.2 and 0.1 for bands 0 to 3 sum to 1, so all four at -5 dB with Mix 1
    // give 5 × 0.2 = 1 dB, which applyMakeupAndMix subtracts from the compensation.
    bandCutOffsetDb = (((std::abs (bands[1].gainDb) * 0.3f + std::abs (bands[0].gainDb) * 0.4f)
                        + std::abs (bands[2].gainDb) * 0.2f)
                       + std::abs (bands[3].gainDb) * 0.1f)
                      * 0.2f * mix;

    applyMakeupAndMix (buffer, mix);

    // Output gain comes after the blend, so the dry part gets it too.
    buffer.applyGain (juce::Decibels::decibelsToGain (outputGainValue->load()));
}

void AudioProcessor::publishChainValues() noexcept
{
    storeRelaxed (shelfGainDb, harmonicEq.shelfGainDb);
    storeRelaxed (fundamentalFrequency, harmonicEq.fundamentalFrequency);
    // The shelf's frequency is its harmonic number times the fundamental: harmonic 2 at 110 Hz
    // publishes 220 Hz.
    storeRelaxed (shelfFrequency, (float) harmonicEq.shelfHarmonic * harmonicEq.fundamentalFrequency);
    storeRelaxed (shelfQ, harmonicEq.shelfQ);

    for (size_t k = 0; k < 4; ++k)
    {
        const auto& band = harmonicEq.bands[k];
        storeRelaxed (bandGainDb[k], band.gainDb);
        storeRelaxed (bandFrequency[k], band.frequency);
        storeRelaxed (bandQ[k], band.q);
    }
}

void AudioProcessor::applyMakeupAndMix (juce::AudioBuffer<float>& buffer, float mix) noexcept
{
    // The target is compensation minus the band offset, in dB, turned into a linear gain.
    makeupGainDb = loudnessCompensationDb - bandCutOffsetDb;
    const auto target = juce::Decibels::decibelsToGain (makeupGainDb);
    const auto numSamples = buffer.getNumSamples();

    if (! buffer.hasBeenCleared() && numSamples > 0)
    {
        // The gain ramps linearly from the previous block's value, and each channel starts at that
        // same value; going from 1.0 to 1.1 over 100 samples steps by 0.001, so the last sample
        // gets 1.099 and the next block starts at 1.1.
        const auto step = (target - makeupGain) / (float) numSamples;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);
            auto gain = makeupGain;
            for (int i = 0; i < numSamples; ++i)
            {
                samples[i] *= gain;
                gain += step;
            }
        }
    }

    // Set even when the ramp was skipped for a cleared block, so the next ramp starts from the new
    // target.
    makeupGain = target;

    // A linear blend: Mix 0.25 gives 75% dry and 25% wet, and the wet part already includes the
    // makeup gain.
    const auto dryAmount = 1.0f - mix;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* dry = dryBuffer.getReadPointer (channel);
        auto* wet = buffer.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            wet[i] = dry[i] * dryAmount + wet[i] * mix;
    }
}

void AudioProcessor::pushWaveformSamples (const juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    if (numSamples < 1)
        return;

    // A block larger than the prepared one grows the scratch buffer first.
    if (waveformScratch.size() < (size_t) numSamples)
        waveformScratch.resize ((size_t) numSamples);

    FilterStages::mixToMono (buffer, 0, numSamples, waveformScratch);
    const auto* mono = waveformScratch.data();

    // Only as many samples as the FIFO has room for are written; the rest of the block is dropped.
    const auto numToWrite = juce::jmin (waveformFifo.getFreeSpace(), numSamples);
    if (numToWrite < 1)
        return;

    int start1, size1, start2, size2;
    waveformFifo.prepareToWrite (numToWrite, start1, size1, start2, size2);
    // The two copies cover the ring's wrap-around, with the second range empty when no wrap
    // occurs.
    std::copy (mono, mono + size1, waveformBuffer.begin() + start1);
    std::copy (mono + size1, mono + size1 + size2, waveformBuffer.begin() + start2);
    waveformFifo.finishedWrite (size1 + size2);
}

void AudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Marks the bypass and zeros the published cuts before handing the block to the framework, so
    // the editor matches a host-driven bypass.
    bypassed.store (true, std::memory_order_relaxed);
    publishZeroGainsAndFundamental();
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

double AudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool AudioProcessor::acceptsMidi() const { return false; }
bool AudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* AudioProcessor::getBypassParameter() const
{
    return valueTreeState.getParameter ("bypass");
}

// The host owns and deletes the returned editor.
juce::AudioProcessorEditor* AudioProcessor::createEditor()
{
    return new AudioProcessorEditor (*this);
}

bool AudioProcessor::hasEditor() const { return true; }

int AudioProcessor::getNumPrograms() { return 1; }
int AudioProcessor::getCurrentProgram() { return 0; }
void AudioProcessor::setCurrentProgram (int) {}

// Hosts list the one program by this name; VST3 validation fails a program without one.
const juce::String AudioProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String ("Default") : juce::String();
}

void AudioProcessor::changeProgramName (int, const juce::String&) {}

void AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The state is saved as the value tree's XML, wrapped by copyXmlToBinary; if no XML results,
    // nothing is written.
    const auto state = valueTreeState.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Data that does not parse, or whose root is not the state's type in any case, leaves the
    // current state untouched.
    if (xml == nullptr)
        return;

    const auto stateType = valueTreeState.state.getType().toString();

    if (! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    // A root spelled in another case is accepted; keep our own spelling so the
    // next save writes "Parameters" again.
    xml->setTagName (stateType);
    // Non-finite values become defaults before replaceState, so they never reach the raw parameter
    // values the audio thread reads.
    replaceNonFiniteValuesByDefaults (*xml, valueTreeState);
    valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
}

bool AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // Only mono or stereo output is allowed, and the input must match it exactly, so mono in with
    // stereo out is rejected.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorValueTreeState::ParameterLayout AudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Mix runs to 125 so the range above 100 can deepen the shelf; its default of 0 keeps the
    // chain off in processBlock.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "eqMix", 0 },
                                                             "Mix",
                                                             juce::NormalisableRange<float> (0.0f, 125.0f, 0.5f, 1.0f),
                                                             0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "outputGain", 0 },
                                                             "Output Gain",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f, 1.0f),
                                                             0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 },
                                                            "Bypass",
                                                            false));
    return layout;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in wrapper calls this factory to create each new instance.
    return new AudioProcessor();
}
