/*
 * Gives tests a private per-user settings location for as long as the object lives, plus helpers
 * that write and read the settings file there. On non-Windows builds the constructor makes a
 * unique folder with mkdtemp and points HOME at it, and the destructor restores or unsets HOME and
 * deletes the folder. On Windows the real settings file is moved into a temporary folder and moved
 * back on destruction. writeSettings builds XML text and hands it to writeSettingsText, and
 * readSettings parses that file back into a map. An empty folder marks a failed setup, and the
 * destructor then changes nothing.
 */
#include "TemporaryHome.h"

#include <cstdlib>

namespace test_support
{
#if JUCE_WINDOWS
// The shell, not HOME, names the settings folder here: the user's settings file is moved
// into the temporary folder for the test's life and put back afterwards.
TemporaryHome::TemporaryHome()
{
    // getNonexistentChildFile picks a child name that does not exist yet, so a folder left over
    // from an earlier run is never reused.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("NortavelHome", {}, false);

    // A missing user settings file is fine and nothing is moved. If the folder cannot be made, or
    // an existing file cannot be moved, folder is cleared so that isValid reports false and the
    // destructor skips the restore.
    if (! folder.createDirectory() || (settingsFile().existsAsFile() && ! settingsFile().moveFileTo (folder.getChildFile ("Settings.xml"))))
        folder = juce::File();
}

TemporaryHome::~TemporaryHome()
{
    // The setup failed, so nothing was moved and there is nothing to put back.
    if (! folder.isDirectory())
        return;

    // Whatever the test wrote is deleted first so the saved file can take its place. If nothing
    // was saved, the move below has no source and the location stays empty.
    settingsFile().deleteFile();
    folder.getChildFile ("Settings.xml").moveFileTo (settingsFile());
    // Also removes anything else the test left in the folder.
    folder.deleteRecursively();
}

juce::File TemporaryHome::settingsFile() const
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("NortavelRuvo").getChildFile ("Settings.xml");
}
#else
TemporaryHome::TemporaryHome()
{
    // HOME may be unset. savedHome then stays empty, and the destructor unsets HOME instead of
    // restoring a value.
    if (const auto* home = std::getenv ("HOME"))
        savedHome = std::string (home);

    // mkdtemp: tests run in parallel processes, each needs a folder of its own.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("NortavelHome-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern holds the real path
    // afterwards. On failure HOME is untouched and folder stays empty.
    if (mkdtemp (pattern.data()) == nullptr)
        return;

    folder = juce::File (pattern);
    // The last argument 1 overwrites any existing HOME.
    setenv ("HOME", pattern.c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (! folder.isDirectory())
        return;

    if (savedHome.has_value())
        setenv ("HOME", savedHome->c_str(), 1);
    else
        unsetenv ("HOME");

    // Runs only after HOME is back, so no later code sees HOME pointing at a deleted folder.
    folder.deleteRecursively();
}

juce::File TemporaryHome::settingsFile() const
{
    // For example, <folder>/.config/NortavelRuvo/Settings.xml. Nothing is created here;
    // writeSettingsText makes the parents.
    return folder.getChildFile (".config").getChildFile ("NortavelRuvo").getChildFile ("Settings.xml");
}
#endif

bool TemporaryHome::writeSettingsText (const juce::String& text) const
{
    // A fresh home has no .config folder, so the parent chain is made first. The result is false
    // if either step fails.
    return settingsFile().getParentDirectory().createDirectory() && settingsFile().replaceWithText (text);
}

bool TemporaryHome::writeSettings (const std::map<juce::String, juce::String>& values) const
{
    // Entries come out in the map's key order, one per line, for example <VALUE name="a"
    // val="1"/>.
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");

    for (const auto& [key, value] : values)
        text << "  <VALUE name=\"" << key << "\" val=\"" << value << "\"/>\n";

    return writeSettingsText (text + "</PROPERTIES>\n");
}

std::map<juce::String, juce::String> TemporaryHome::readSettings() const
{
    std::map<juce::String, juce::String> values;

    // A missing or unparsable file gives a null document, and a root other than PROPERTIES is
    // ignored. Both cases yield an empty map. If a name appears twice, the later value wins.
    if (auto xml = juce::XmlDocument::parse (settingsFile()))
        if (xml->hasTagName ("PROPERTIES"))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                values[value->getStringAttribute ("name")] = value->getStringAttribute ("val");

    return values;
}
} // namespace test_support
