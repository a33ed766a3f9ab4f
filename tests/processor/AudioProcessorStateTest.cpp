// Parameters, buses, identity and the "VC2!" state block of the processor.
#include "processor/AudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace
{
struct Values
{
    float mix, outputGain, bypass;
};

// Reads the atomics that the value tree state keeps in plain units, so the results compare
// directly with the numbers handed to setPlain.
Values readValues (AudioProcessor& processor)
{
    auto& state = processor.valueTreeState;
    return { state.getRawParameterValue ("eqMix")->load(),
             state.getRawParameterValue ("outputGain")->load(),
             state.getRawParameterValue ("bypass")->load() };
}

// Goes through the parameter's own range, so the plain value is snapped and normalised as host
// automation would be. For example, -3.7 on the output gain range -12 to 12 becomes (-3.7 + 12) /
// 24 ≈ 0.3458.
void setPlain (AudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    // The notifying setter is the path a host takes, and readValues then observes its effect.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void setAll (AudioProcessor& processor, Values values)
{
    setPlain (processor, "eqMix", values.mix);
    setPlain (processor, "outputGain", values.outputGain);
    setPlain (processor, "bypass", values.bypass);
}

// Uses a tolerance of 1e-4 because each value has been through normalisation and back, which can
// move a float in its last bits.
void expectValues (AudioProcessor& processor, Values expected)
{
    const auto actual = readValues (processor);
    EXPECT_NEAR (actual.mix, expected.mix, 1.0e-4f);
    EXPECT_NEAR (actual.outputGain, expected.outputGain, 1.0e-4f);
    EXPECT_NEAR (actual.bypass, expected.bypass, 1.0e-4f);
}

// Assembles the length field least significant byte first, so the check does not depend on the
// byte order of the machine running the test. The offset plus four must lie inside the block.
uint32_t readLittleEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    auto* bytes = static_cast<const uint8_t*> (block.getData()) + offset;
    return uint32_t (bytes[0]) | (uint32_t (bytes[1]) << 8) | (uint32_t (bytes[2]) << 16) | (uint32_t (bytes[3]) << 24);
}

// Builds a state block by hand, independent of JUCE's writer.
juce::MemoryBlock makeBlock (const char* magic, uint32_t length, const std::string& text, bool terminate = true)
{
    // The layout is four magic bytes, a 32-bit little-endian length, the text, and an optional
    // NUL. The length is written as given, so a case can claim more or fewer bytes than actually
    // follow.
    juce::MemoryBlock block;
    block.append (magic, 4);
    // For example, a length of 300 (0x12C) is written as the bytes 0x2C, 0x01, 0x00, 0x00.
    const uint8_t lengthBytes[] = { uint8_t (length), uint8_t (length >> 8), uint8_t (length >> 16), uint8_t (length >> 24) };
    block.append (lengthBytes, 4);
    block.append (text.data(), text.size());
    // Passing false leaves out the trailing NUL that a saved block carries, which shows whether a
    // reader depends on finding it.
    if (terminate)
        block.append ("", 1);
    return block;
}

// Takes the values as text rather than floats so a case can write things like "nan" or "1e999".
// The root tag is a parameter so cases can try other roots and other capitalisation.
std::string parametersXml (const std::string& rootTag, const std::string& mix, const std::string& gain, const std::string& bypass)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">"
           + "<PARAM id=\"eqMix\" value=\"" + mix + "\"/>"
           + "<PARAM id=\"outputGain\" value=\"" + gain + "\"/>"
           + "<PARAM id=\"bypass\" value=\"" + bypass + "\"/></" + rootTag + ">";
}

// The size is cast to int, which is enough for the small blocks built here.
void restore (AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

// A saved block is the magic, a length equal to the total size minus 9 (4 magic bytes, 4 length
// bytes and 1 terminating NUL), the XML text, then the NUL.
TEST (AudioProcessorState, FreshInstanceSavesOneLineOfXmlWithThreeZeroParameters)
{
    AudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // The block must be larger than 9 bytes so that at least one byte of text sits between the
    // header and the NUL.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    // For example, a 200-byte block must carry a length of 191.
    EXPECT_EQ (readLittleEndian32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], '\0');

    // The text excludes the 8 header bytes and the final NUL.
    const std::string text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // An rfind starting at position 0 works as a starts-with check.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters", 0), 0u) << text;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");

    // The map is keyed by id. A missing value attribute reads as -1 and fails the comparison; a
    // duplicate id would collapse into one entry, which is why the child count is checked on its
    // own.
    std::map<juce::String, double> values;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value", -1.0);

    EXPECT_EQ (xml->getNumChildElements(), 3);
    // The stored values are plain values, and every parameter's default is 0.
    EXPECT_EQ (values, (std::map<juce::String, double> { { "eqMix", 0.0 }, { "outputGain", 0.0 }, { "bypass", 0.0 } }));
}

TEST (AudioProcessorState, SaveChangeRestoreBringsValuesBack)
{
    AudioProcessor processor;
    // 62.5 lies on the mix's 0.5 grid and -3.7 on the gain's 0.1 grid, so snapping leaves these
    // values as they are.
    setAll (processor, { 62.5f, -3.7f, 1.0f });

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // Every value is changed before restoring, so the restore has to set each of the three to
    // pass.
    setAll (processor, { 125.0f, 12.0f, 0.0f });
    restore (processor, saved);
    expectValues (processor, { 62.5f, -3.7f, 1.0f });

    // A second instance, as a host reloading a session.
    AudioProcessor reloaded;
    // A fresh instance that never had its values set must still reach the same state from the
    // block.
    restore (reloaded, saved);
    expectValues (reloaded, { 62.5f, -3.7f, 1.0f });
}

// Each case starts from 20, -1 and 0, and must read exactly those values after restoring: a
// rejected block changes nothing.
TEST (AudioProcessorState, MalformedBlocksLeaveParametersUnchanged)
{
    const auto goodText = parametersXml ("Parameters", "100", "6", "1");
    // This text differs from goodText only in its root tag, so the "other root" case checks the
    // root on its own.
    const auto badRootText = parametersXml ("Settings", "100", "6", "1");

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    std::vector<Case> cases;
    {
        auto full = makeBlock ("VC2!", (uint32_t) goodText.size(), goodText);
        // Eight bytes is a complete header with no text; four bytes is the magic alone.
        cases.push_back ({ "eight bytes", juce::MemoryBlock (full.getData(), 8) });
        cases.push_back ({ "four bytes", juce::MemoryBlock (full.getData(), 4) });
    }
    cases.push_back ({ "other magic", makeBlock ("VC1!", (uint32_t) goodText.size(), goodText) });
    cases.push_back ({ "length zero", makeBlock ("VC2!", 0, goodText) });
    // With the top bit set, the length reads as negative in a signed 32-bit view.
    cases.push_back ({ "length top bit set", makeBlock ("VC2!", 0x80000000u | (uint32_t) goodText.size(), goodText) });
    // The text is 19 characters, so a length of 20 covers it plus the NUL.
    cases.push_back ({ "unparseable text", makeBlock ("VC2!", 20, std::string ("<Parameters <<<>>> ")) });
    cases.push_back ({ "other root", makeBlock ("VC2!", (uint32_t) badRootText.size(), badRootText) });

    for (auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        AudioProcessor processor;
        setAll (processor, { 20.0f, -1.0f, 0.0f });
        restore (processor, testCase.block);
        expectValues (processor, { 20.0f, -1.0f, 0.0f });
    }

    // No data at all: a null pointer, and a real one with a size of zero.
    const char someBytes[] = "VC2!";

    // Covers a null pointer and a valid pointer, each with a size of zero.
    for (const auto* data : { static_cast<const char*> (nullptr), someBytes })
    {
        SCOPED_TRACE (data == nullptr ? "null" : "empty");
        AudioProcessor processor;
        // Bypass starts at 1 here, unlike the loop above, so this check also covers the other
        // bypass state.
        setAll (processor, { 20.0f, -1.0f, 1.0f });
        processor.setStateInformation (data, 0);
        expectValues (processor, { 20.0f, -1.0f, 1.0f });
    }
}

// The root tag is accepted in capitals on restore, but the state is always saved back with the
// root "Parameters".
TEST (AudioProcessorState, RootInCapitalsIsAcceptedAndSavedBackAsParameters)
{
    const auto text = parametersXml ("PARAMETERS", "50", "-6", "1");
    AudioProcessor processor;
    restore (processor, makeBlock ("VC2!", (uint32_t) text.size(), text));
    expectValues (processor, { 50.0f, -6.0f, 1.0f });

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // JUCE's own reader parses the saved block, which shows that the written form is the one it
    // expects.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
}

TEST (AudioProcessorState, LengthBeyondTheDataRestoresCompleteXml)
{
    const auto text = parametersXml ("Parameters", "75", "3", "0");
    AudioProcessor processor;
    // The declared length is 1000 bytes more than the data holds and no NUL follows, yet all three
    // values still arrive.
    restore (processor, makeBlock ("VC2!", (uint32_t) text.size() + 1000, text, false));
    expectValues (processor, { 75.0f, 3.0f, 0.0f });
}

// "1e999" overflows to infinity when parsed. Mix and gain fall back to their default of 0, while
// the finite bypass of 1 is restored normally.
TEST (AudioProcessorState, NonFiniteRestoredValuesFallBackToDefaults)
{
    for (const auto* nonFinite : { "nan", "inf", "-inf", "1e999" })
    {
        SCOPED_TRACE (nonFinite);
        const auto text = parametersXml ("Parameters", nonFinite, nonFinite, "1");
        AudioProcessor processor;
        // The starting values differ from the defaults, so falling back to a default can be told
        // apart from leaving the value unchanged.
        setAll (processor, { 30.0f, 5.0f, 0.0f });
        restore (processor, makeBlock ("VC2!", (uint32_t) text.size(), text));
        expectValues (processor, { 0.0f, 0.0f, 1.0f });

        for (const auto* id : { "eqMix", "outputGain" })
            EXPECT_TRUE (std::isfinite (processor.valueTreeState.getRawParameterValue (id)->load()));
    }
}

TEST (AudioProcessorParameters, LayoutRangesDefaultsAndNames)
{
    AudioProcessor processor;

    struct Expected
    {
        const char* id;
        const char* name;
        float minimum, maximum, interval, defaultValue;
        int version;
    };

    // The rows follow the order of getParameters(). Only bypass has a version hint of 1; the other
    // two have 0.
    const Expected table[] = {
        { "eqMix", "Mix", 0.0f, 125.0f, 0.5f, 0.0f, 0 },
        { "outputGain", "Output Gain", -12.0f, 12.0f, 0.1f, 0.0f, 0 },
        { "bypass", "Bypass", 0.0f, 1.0f, 1.0f, 0.0f, 1 },
    };

    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& expected = table[i];
        SCOPED_TRACE (expected.id);
        // The cast gives access to the range; a parameter of any other kind fails here.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getName (64), expected.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_EQ (parameter->getVersionHint(), expected.version);
        EXPECT_TRUE (parameter->isAutomatable());
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.minimum);
        EXPECT_FLOAT_EQ (range.end, expected.maximum);
        EXPECT_FLOAT_EQ (range.interval, expected.interval);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        // The default is stored normalised, so it is converted back to plain units before
        // comparing.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
    }

    // The processor's bypass parameter must be the same object the value tree state holds under
    // "bypass", and it must be a boolean parameter.
    EXPECT_EQ (processor.getBypassParameter(), processor.valueTreeState.getParameter ("bypass"));
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (processor.getBypassParameter()), nullptr);
}

TEST (AudioProcessorParameters, IdentityProgramsAndMidi)
{
    AudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Nortavel Ruvo");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // A program index outside the single program gives an empty name, on either side of the range.
    EXPECT_EQ (processor.getProgramName (1), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

// A layout is supported only when input and output are both mono or both stereo. Mismatched,
// disabled, or wider sets are all rejected.
TEST (AudioProcessorParameters, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool supported;
    };

    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    AudioProcessor processor;
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE ((testCase.input.getDescription() + " -> " + testCase.output.getDescription()).toStdString());
        // Each layout is built by hand with one input bus and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (testCase.input);
        layout.outputBuses.add (testCase.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), testCase.supported);
    }
}
