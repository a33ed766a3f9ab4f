#include "editor/SettingsFile.h"

#include "editor/WindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The user's application-data folder, or an empty File when there is none to trust.
// On Linux and macOS JUCE derives it from HOME without checking it: an empty HOME
// turns "~/.config" into "/.config" and a relative one puts it under whatever the
// working directory is. Neither may receive the settings, nor may the root itself.
juce::File findApplicationDataFolder()
{
   #if ! JUCE_WINDOWS
    if (const auto* home = std::getenv ("HOME"))
        if (home[0] != '/')
            return {};
   #endif

    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto path = folder.getFullPathName();

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path)
        || folder.isRoot() || folder.getParentDirectory().isRoot())
        return {};

    return folder;
}

int clampSize (int size, int lowest, int highest)
{
    return size < lowest ? lowest : std::min (size, highest);
}
} // namespace

juce::File getSettingsFileLocation()
{
    const auto folder = findApplicationDataFolder();

    if (folder == juce::File())
        return {};

    return folder.getChildFile ("NortavelRuvo").getChildFile ("Settings.xml");
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile()
{
    // Default options: XML, per user, case-sensitive keys, no inter-process lock.
    // With an empty File the object reads as empty and refuses to save.
    return std::make_unique<juce::PropertiesFile> (getSettingsFileLocation(), juce::PropertiesFile::Options());
}

void saveWindowSize (int width, int height)
{
    if (width < minEditorWidth || width > maxEditorWidth || height < minEditorHeight || height > maxEditorHeight)
        return;

    const auto settings = openSettingsFile();

    if (settings->getFile() == juce::File())
        return;

    settings->setValue (SettingsKeys::windowWidth, width);
    settings->setValue (SettingsKeys::windowHeight, height);
    settings->setValue (SettingsKeys::windowScaleFactor, 1.0);

    // Written now rather than by the object's save timer, which dies with the object.
    settings->saveIfNeeded();
}

void saveBoolSetting (const juce::String& key, bool value)
{
    const auto settings = openSettingsFile();

    if (settings->getFile() == juce::File())
        return;

    settings->setValue (key, value);
    settings->saveIfNeeded();
}

bool readBoolSetting (const juce::String& key)
{
    return openSettingsFile()->getBoolValue (key, true);
}

EditorSize readInitialEditorSize()
{
    auto height = clampSize (juce::roundToInt ((float) defaultEditorHeight), minEditorHeight, maxEditorHeight);
    auto width = clampSize (juce::roundToInt ((float) height * editorAspectRatioFloat), minEditorWidth, maxEditorWidth);

    const auto settings = openSettingsFile();
    const auto storedWidth = settings->getIntValue (SettingsKeys::windowWidth, 0);
    const auto storedHeight = settings->getIntValue (SettingsKeys::windowHeight, 0);
    const auto ratio = storedHeight > 0 ? (float) storedWidth / (float) storedHeight : 0.0f;

    // The same bounds as saving, so a window left at its smallest size reopens at it.
    const auto restorable = minEditorWidth <= storedWidth && storedWidth <= maxEditorWidth
                            && minEditorHeight <= storedHeight && storedHeight <= maxEditorHeight
                            && std::abs (ratio - editorAspectRatioFloat) < 0.01f;

    if (restorable)
    {
        // Factors below 1 divide by 1; with 1 first, a NaN factor also gives 1.
        const auto scaleFactor = std::max (1.0f, (float) settings->getDoubleValue (SettingsKeys::windowScaleFactor, 1.0));
        height = clampSize (juce::roundToInt ((float) storedHeight / scaleFactor), minEditorHeight, maxEditorHeight);
        width = clampSize (juce::roundToInt ((float) height * editorAspectRatioFloat), minEditorWidth, maxEditorWidth);
    }

    return { width, height };
}
