// The per-user settings file: where it lives, which sizes are written, how the keys
// survive each other's writes, how values read back, and that nothing is written when
// the user's folder is unknown. HOME points at a fresh temporary folder in every test.
#include "editor/SettingsFile.h"
#include "editor/WindowGeometry.h"

#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace
{
// Gives each test a fresh temporary HOME and refuses to run unless the settings location resolves
// to that folder's settings file. Its helpers write and read that file through TemporaryHome, not
// through the code under test, so what they see is only what saveWindowSize, saveBoolSetting and
// the readers left on disk.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emplaced here rather than in the constructor, so TearDown can destroy it before the next
        // test's SetUp makes a new one.
        scopedHome.emplace();
        ASSERT_TRUE (scopedHome->isValid());
        temporaryHome = scopedHome->getFolder();

        // Guard the real user's files: stop here unless the settings now resolve inside.
        ASSERT_EQ (getSettingsFileLocation().getFullPathName(), expectedFile().getFullPathName());
    }

    void TearDown() override { scopedHome.reset(); }

    // The third argument 1 overwrites any HOME already set, for the whole process. The last test
    // uses this to point HOME at empty and relative paths after SetUp has checked the temporary
    // one.
    static void setHome (const std::string& path)
    {
        setenv ("HOME", path.c_str(), 1);
    }

    // The path that SetUp compares getSettingsFileLocation against, and that every check below
    // reads.
    juce::File expectedFile() const { return scopedHome->settingsFile(); }

    // Writes raw text, so the malformed cases can put on disk what the code under test would never
    // write. A failed ASSERT here leaves only this helper, and the test goes on.
    void writeFile (const juce::String& text) const { ASSERT_TRUE (scopedHome->writeSettingsText (text)); }

    void writeValues (const std::map<juce::String, juce::String>& values) const { ASSERT_TRUE (scopedHome->writeSettings (values)); }

    // When the file exists, it must first parse as XML, so a save that left broken text fails the
    // test even if readSettings still manages to read it.
    std::map<juce::String, juce::String> readValues() const
    {
        if (expectedFile().existsAsFile())
        {
            EXPECT_TRUE (juce::XmlDocument::parse (expectedFile()) != nullptr);
        }
        return scopedHome->readSettings();
    }

    std::optional<test_support::TemporaryHome> scopedHome;
    // Kept so tests can count what appeared under the home folder.
    juce::File temporaryHome;
};

using Values = std::map<juce::String, juce::String>;
} // namespace

// Worked through: a height of 572 gives 572 * 1.39794 = 799.6, so 800 wide by default. The minimum
// height of 250 gives 349.49, so 349 wide. The maximum width of 1920 gives 1920 / 1.39794 =
// 1373.4, so 1373 high.
TEST (WindowGeometry, LimitsAndDefaultFollowFromTheAspectRatio)
{
    EXPECT_DOUBLE_EQ (editorAspectRatio, 1.397940074906367);
    EXPECT_EQ (editorAspectRatioFloat, 1.3979400396347046f);
    EXPECT_EQ (defaultEditorHeight, 572);
    EXPECT_EQ (minEditorWidth, 349);
    EXPECT_EQ (maxEditorWidth, 1920);
    EXPECT_EQ (minEditorHeight, 250);
    EXPECT_EQ (maxEditorHeight, 1373);
}

TEST_F (SettingsFileTest, LivesInTheApplicationDataFolder)
{
    saveWindowSize (800, 572);
    EXPECT_TRUE (expectedFile().existsAsFile());
    // Exactly one entry under .config: the settings' own folder, with nothing written beside it.
    EXPECT_EQ (temporaryHome.getChildFile (".config").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Each rejected size lies one step outside a single limit, and each accepted size lies on a limit.
// A written file holds exactly three keys, with the scale factor always 1.0.
TEST_F (SettingsFileTest, WritesOnlySizesWithinTheLimits)
{
    struct Case
    {
        int width, height;
        bool written;
    };

    const Case cases[] {
        { 348, 500, false },
        { 500, 249, false },
        { 1921, 1000, false },
        { 1000, 1374, false },
        { 349, 250, true },
        { 1920, 1373, true },
        { 1000, 600, true }, // no aspect condition when saving
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        // Deleted each round, so the file's existence reflects only this case's save.
        expectedFile().deleteFile();
        saveWindowSize (c.width, c.height);
        ASSERT_EQ (expectedFile().existsAsFile(), c.written);

        if (! c.written)
            continue;

        const auto values = readValues();
        EXPECT_EQ (values.size(), 3u);
        EXPECT_EQ (values.at ("windowWidth").getIntValue(), c.width);
        EXPECT_EQ (values.at ("windowHeight").getIntValue(), c.height);
        EXPECT_DOUBLE_EQ (values.at ("windowScaleFactor").getDoubleValue(), 1.0);
    }
}

// 348 is one below the minimum width, so the save must not touch the file or add the scale key.
TEST_F (SettingsFileTest, ARejectedSizeLeavesTheFileAsItWas)
{
    writeValues ({ { "windowWidth", "1000" }, { "windowHeight", "715" } });
    saveWindowSize (348, 250);
    EXPECT_EQ (readValues(), (Values { { "windowWidth", "1000" }, { "windowHeight", "715" } }));
}

// Each kind of write must keep the other kind's keys, so both writers re-read and merge rather
// than write their own keys alone.
TEST_F (SettingsFileTest, SwitchesSurviveASizeWriteAndSizesSurviveASwitchWrite)
{
    writeValues ({ { "knobAnimationEnabled", "0" }, { "softStopAt100Enabled", "0" } });
    saveWindowSize (1000, 715);

    auto values = readValues();
    EXPECT_EQ (values["knobAnimationEnabled"], "0");
    EXPECT_EQ (values["softStopAt100Enabled"], "0");
    EXPECT_EQ (values["windowWidth"], "1000");
    EXPECT_FALSE (readBoolSetting (SettingsKeys::knobAnimationEnabled));

    // The second half starts from the three size keys only.
    expectedFile().deleteFile();
    writeValues ({ { "windowWidth", "1000" }, { "windowHeight", "715" }, { "windowScaleFactor", "1.0" } });
    saveBoolSetting (SettingsKeys::softStopAt100Enabled, false);

    values = readValues();
    EXPECT_EQ (values["windowWidth"], "1000");
    EXPECT_EQ (values["windowHeight"], "715");
    EXPECT_EQ (values["windowScaleFactor"], "1.0");
    EXPECT_EQ (values["softStopAt100Enabled"].getIntValue(), 0);
    // 1000 / 715 = 1.3986 keeps the ratio, so the size still restores after the switch write.
    EXPECT_EQ (readInitialEditorSize().height, 715);
}

// Switches read as integers: an absent key means true, any non-zero integer means true, and text
// that parses to 0 means false.
TEST_F (SettingsFileTest, SwitchesReadAsStored)
{
    struct Case
    {
        const char* stored; // null: absent
        bool expected;
    };

    const Case cases[] {
        { nullptr, true },
        { "1", true },
        { "0", false },
        { "7", true },
        { "true", false }, // read as an integer, and "true" is 0
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "(absent)");
        // A width is stored in every case, so the file exists even when the switch is absent.
        Values values { { "windowWidth", "800" } };

        if (c.stored != nullptr)
            values["knobAnimationEnabled"] = c.stored;

        writeValues (values);
        EXPECT_EQ (readBoolSetting (SettingsKeys::knobAnimationEnabled), c.expected);
        EXPECT_TRUE (readBoolSetting (SettingsKeys::softStopAt100Enabled));
    }
}

// After false then true, the file holds one key: the switch was replaced, not added, and the
// untouched switch was never written.
TEST_F (SettingsFileTest, SwitchWritesReadBack)
{
    saveBoolSetting (SettingsKeys::knobAnimationEnabled, false);
    EXPECT_FALSE (readBoolSetting (SettingsKeys::knobAnimationEnabled));
    EXPECT_TRUE (readBoolSetting (SettingsKeys::softStopAt100Enabled));

    saveBoolSetting (SettingsKeys::knobAnimationEnabled, true);
    EXPECT_TRUE (readBoolSetting (SettingsKeys::knobAnimationEnabled));
    EXPECT_EQ (readValues().size(), 1u);
}

// With no file, both switches read true and the size is 800 x 572.
TEST_F (SettingsFileTest, NoFileReadsAsDefaults)
{
    EXPECT_TRUE (readBoolSetting (SettingsKeys::knobAnimationEnabled));
    EXPECT_TRUE (readBoolSetting (SettingsKeys::softStopAt100Enabled));
    const auto size = readInitialEditorSize();
    EXPECT_EQ (size.width, 800);
    EXPECT_EQ (size.height, 572);
    EXPECT_FALSE (expectedFile().exists()) << "reading writes nothing";
}

// A truncated document, a wrong root element, key=value lines and an empty file all read as
// defaults, just as a missing file does.
TEST_F (SettingsFileTest, MalformedFilesReadAsDefaults)
{
    const char* malformed[] {
        "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"windowWidth\" val=\"1000\"/>\n  <VALUE name=\"knobAnimationEnabled\" val=\"0\"",
        "<SETTINGS><VALUE name=\"windowWidth\" val=\"1000\"/><VALUE name=\"windowHeight\" val=\"715\"/><VALUE name=\"knobAnimationEnabled\" val=\"0\"/></SETTINGS>",
        "windowWidth=1000\nwindowHeight=715\nknobAnimationEnabled=0\n",
        "",
    };

    for (const auto* text : malformed)
    {
        SCOPED_TRACE (text);
        writeFile (text);
        EXPECT_TRUE (readBoolSetting (SettingsKeys::knobAnimationEnabled));
        const auto size = readInitialEditorSize();
        EXPECT_EQ (size.width, 800);
        EXPECT_EQ (size.height, 572);
    }
}

TEST_F (SettingsFileTest, StoredSizesRestoreOnlyWithinTheLimitsAndTheRatio)
{
    struct Case
    {
        const char *width, *height, *scale; // null: absent
        int expectedWidth, expectedHeight;
    };

    // Expected sizes: the height is restored (divided by max (scale, 1)), the width is
    // roundToInt (height * 1.39794); anything else opens at 800 x 572.
    const Case cases[] {
        { "1000", "715", nullptr, 1000, 715 },   // ratio 1.3986
        { "1000", "600", nullptr, 800, 572 },    // ratio 1.667
        { "1920", "1373", nullptr, 1919, 1373 }, // upper limits inclusive; 1373 * 1.39794 = 1919.37
        { "2000", "1431", nullptr, 800, 572 },
        { "349", "250", nullptr, 349, 250 },     // lower limits inclusive too
        { "350", "250", nullptr, 349, 250 },     // 250 * 1.39794 = 349.49
        { "348", "250", nullptr, 800, 572 },
        { "349", "249", nullptr, 800, 572 },
        { "1398", "1000", "2.0", 699, 500 },
        { "1000", "715", "0.5", 1000, 715 },     // factors below 1 divide by 1
        { "1000", "715", "nan", 1000, 715 },
        { "1398", "1000", "8", 349, 250 },       // 125 high, clamped to the limits
        { "wide", "715", nullptr, 800, 572 },    // non-numeric reads as 0
        { nullptr, "715", nullptr, 800, 572 },
        { "1000", nullptr, nullptr, 800, 572 },
    };

    // Scale example: 1398 x 1000 at 2.0 restores 500 high and roundToInt (500 * 1.39794) = 699
    // wide.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.width != nullptr ? c.width : "-") + " x " + (c.height != nullptr ? c.height : "-")
                      + " scale " + (c.scale != nullptr ? c.scale : "-"));
        Values values;

        if (c.width != nullptr)
            values["windowWidth"] = c.width;
        if (c.height != nullptr)
            values["windowHeight"] = c.height;
        if (c.scale != nullptr)
            values["windowScaleFactor"] = c.scale;

        writeValues (values);
        const auto size = readInitialEditorSize();
        EXPECT_EQ (size.width, c.expectedWidth);
        EXPECT_EQ (size.height, c.expectedHeight);
        // Equal to what was written, so restoring a size neither clamps the file nor adds a
        // missing scale key.
        EXPECT_EQ (readValues(), values) << "reading writes nothing";
    }
}

TEST_F (SettingsFileTest, EveryAccessRereadsAndTheLastSaveWins)
{
    // An object opened before another write still holds the older contents.
    const auto stale = openSettingsFile();
    saveBoolSetting (SettingsKeys::knobAnimationEnabled, false);
    saveWindowSize (1000, 715);
    // Four keys means the size save kept the switch the earlier save had written.
    EXPECT_EQ (readValues().size(), 4u) << "each write re-read the file first";

    // The stale object was opened before any file existed, so its save writes its one key over all
    // four.
    stale->setValue (SettingsKeys::softStopAt100Enabled, false);
    ASSERT_TRUE (stale->saveIfNeeded());
    EXPECT_EQ (readValues(), (Values { { "softStopAt100Enabled", "0" } }));
}

// Empty, bare-relative and dot-relative HOME values all count as unknown: the location is empty,
// reads give defaults, and no writes land anywhere.
TEST_F (SettingsFileTest, AnUnknownUserFolderReadsDefaultsAndWritesNothing)
{
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();

    for (const char* home : { "", "relative-home", "./relative-home" })
    {
        SCOPED_TRACE ("HOME=\"" + std::string (home) + "\"");
        setHome (home);

        // Where the settings would land if the folder were taken at face value.
        const juce::File rootCandidates[] { juce::File ("/.config/NortavelRuvo"), juce::File ("/NortavelRuvo") };
        // Checked beforehand, so anything found at these paths afterwards can only come from the
        // calls below.
        for (const auto& candidate : rootCandidates)
            ASSERT_FALSE (candidate.exists()) << "left over from elsewhere: " << candidate.getFullPathName();
        ASSERT_FALSE (workingDirectory.getChildFile ("relative-home").exists());

        EXPECT_EQ (getSettingsFileLocation().getFullPathName(), juce::String());
        saveWindowSize (1000, 715);
        saveBoolSetting (SettingsKeys::knobAnimationEnabled, false);

        EXPECT_TRUE (readBoolSetting (SettingsKeys::knobAnimationEnabled));
        EXPECT_EQ (readInitialEditorSize().height, 572);

        for (const auto& candidate : rootCandidates)
            EXPECT_FALSE (candidate.exists()) << candidate.getFullPathName();
        EXPECT_FALSE (workingDirectory.getChildFile ("relative-home").exists());
        // The earlier temporary HOME stays empty too, so no save fell back to the folder SetUp had
        // checked.
        EXPECT_EQ (temporaryHome.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}
