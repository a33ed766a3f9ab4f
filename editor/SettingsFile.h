// The editor's per-user settings: the window size and the two menu switches, kept in
// "Settings.xml" in the folder "NortavelRuvo" under the user's application-data folder.
// Nothing is held open: every read and every write opens the file afresh.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace SettingsKeys
{
inline constexpr const char* windowWidth = "windowWidth";
inline constexpr const char* windowHeight = "windowHeight";
inline constexpr const char* windowScaleFactor = "windowScaleFactor";
inline constexpr const char* knobAnimationEnabled = "knobAnimationEnabled";
inline constexpr const char* softStopAt100Enabled = "softStopAt100Enabled";
} // namespace SettingsKeys

/** Where the settings live; an empty File when the user's application-data folder
    cannot be determined, in which case nothing is read or written. */
juce::File getSettingsFileLocation();

/** A fresh properties object holding the file's current contents (empty when the file
    is missing, unreadable or malformed). Message thread; the caller deletes it. */
std::unique_ptr<juce::PropertiesFile> openSettingsFile();

/** Writes the three size keys at once when 349 <= width <= 1920 and
    250 <= height <= 1373; other sizes leave the file untouched. */
void saveWindowSize (int width, int height);

/** Writes one switch at once, keeping every other key of the file. */
void saveBoolSetting (const juce::String& key, bool value);

/** A switch as stored; true when absent. A stored text that is not a non-zero
    integer (such as "true") reads as false. */
bool readBoolSetting (const juce::String& key);

struct EditorSize
{
    int width = 0;
    int height = 0;
};

/** The size a new editor opens at: the stored size when it passes the restore checks
    (349 <= width <= 1920, 250 <= height <= 1373, width / height within 0.01 of the
    aspect ratio), with the height divided by the stored scale factor and the width
    following from the height; 800 x 572 otherwise. Reads only. */
EditorSize readInitialEditorSize();
