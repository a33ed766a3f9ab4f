// Points HOME at a fresh temporary folder for as long as it lives, so tests that read
// and write the per-user settings never touch the real user's files. On Windows, where
// HOME does not decide the settings folder, the user's file waits in that folder instead.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

namespace test_support
{
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    // False when no folder could be made; HOME is then left as it was.
    bool isValid() const { return folder.isDirectory(); }

    const juce::File& getFolder() const { return folder; }

    // Where the editor's settings live under this home.
    juce::File settingsFile() const;

    bool writeSettingsText (const juce::String& text) const;

    // Writes the values in the framework's XML properties layout.
    bool writeSettings (const std::map<juce::String, juce::String>& values) const;

    // The file's values, parsed on their own; empty when the file is missing.
    std::map<juce::String, juce::String> readSettings() const;

private:
    std::optional<std::string> savedHome;
    juce::File folder;
};
} // namespace test_support
