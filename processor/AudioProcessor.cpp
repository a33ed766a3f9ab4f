#include "processor/AudioProcessor.h"

#include <cmath>

namespace
{
// A restored "value" that is not a finite number would reach the audio path as
// NaN or infinity: replace it by that parameter's default.
void replaceNonFiniteValuesByDefaults (juce::XmlElement& parametersXml,
                                       juce::AudioProcessorValueTreeState& state)
{
    for (auto* param : parametersXml.getChildWithTagNameIterator ("PARAM"))
    {
        if (! param->hasAttribute ("value"))
            continue;

        if (std::isfinite (param->getDoubleAttribute ("value")))
            continue;

        if (auto* parameter = state.getParameter (param->getStringAttribute ("id")))
        {
            const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
            param->setAttribute ("value", (double) defaultValue);
        }
        else
        {
            param->removeAttribute ("value");
        }
    }
}
} // namespace

AudioProcessor::AudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "Parameters", createParameterLayout())
{
}

AudioProcessor::~AudioProcessor() = default;

const juce::String AudioProcessor::getName() const
{
    return "Nortavel Ruvo";
}

void AudioProcessor::prepareToPlay (double, int)
{
}

void AudioProcessor::releaseResources()
{
}

void AudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

void AudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bypassed = true;
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

double AudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool AudioProcessor::acceptsMidi() const { return false; }
bool AudioProcessor::producesMidi() const { return false; }

void AudioProcessor::reset()
{
}

juce::AudioProcessorParameter* AudioProcessor::getBypassParameter() const
{
    return valueTreeState.getParameter ("bypass");
}

juce::AudioProcessorEditor* AudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool AudioProcessor::hasEditor() const { return true; }

int AudioProcessor::getNumPrograms() { return 1; }
int AudioProcessor::getCurrentProgram() { return 0; }
void AudioProcessor::setCurrentProgram (int) {}
const juce::String AudioProcessor::getProgramName (int) { return {}; }
void AudioProcessor::changeProgramName (int, const juce::String&) {}

void AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = valueTreeState.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const auto stateType = valueTreeState.state.getType().toString();

    if (! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    // A root spelled in another case is accepted; keep our own spelling so the
    // next save writes "Parameters" again.
    xml->setTagName (stateType);
    replaceNonFiniteValuesByDefaults (*xml, valueTreeState);
    valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
}

bool AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessorValueTreeState::ParameterLayout AudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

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
    return new AudioProcessor();
}
