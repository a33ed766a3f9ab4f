// The program list as a VST3 host reads it, through the plug-in's IUnitInfo interface.
#include "PluginHostFixture.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

namespace
{
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

juce::String toJuceString (const Steinberg::Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}
} // namespace

// JUCE's own hosting shows no programs when a plug-in has only one (it builds its list from a
// program-change parameter, which one program does not get), so the interface is asked directly.
TEST_F (PluginHostFixture, TheOneProgramListHoldsOneNamedProgram)
{
    using namespace Steinberg;

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);

    FUnknownPtr<Vst::IUnitInfo> unitInfo (component);
    ASSERT_NE (unitInfo.get(), nullptr);

    ASSERT_EQ (unitInfo->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (unitInfo->getProgramListInfo (0, list), kResultTrue);
    EXPECT_EQ (list.programCount, 1);

    Vst::UnitInfo root {};
    ASSERT_EQ (unitInfo->getUnitInfo (0, root), kResultTrue);
    EXPECT_EQ (root.id, Vst::kRootUnitId);
    EXPECT_EQ (root.programListId, list.id);

    for (int32 program = 0; program < list.programCount; ++program)
    {
        Vst::String128 name {};
        ASSERT_EQ (unitInfo->getProgramName (list.id, program, name), kResultTrue);
        EXPECT_EQ (toJuceString (name).toStdString(), "Default") << "program " << program;
    }
}
