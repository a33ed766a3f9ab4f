// Where the vendor's web pages live and which version this build is. The update
// check and the user interface both use these, so the host name is written once.
#pragma once

#include <juce_core/juce_core.h>

namespace Update
{
// The running version is the plug-in's own (CMake's VERSION), never a second copy.
inline constexpr const char* currentPluginVersion = JucePlugin_VersionString;

// Every page hangs off this root, which ends in a slash.
inline constexpr const char* vendorSiteRoot = "https://nortavel.com/";

inline constexpr const char* latestVersionPath = "ruvo-latest-version";
inline constexpr const char* manualPath = "ruvo-manual";
inline constexpr const char* downloadsPath = "downloads/ruvo";

inline juce::String vendorPageUrl (const char* path)
{
    return juce::String (vendorSiteRoot) + path;
}

inline juce::String homePageUrl() { return vendorSiteRoot; }
inline juce::String updateCheckUrl() { return vendorPageUrl (latestVersionPath); }
inline juce::String manualUrl() { return vendorPageUrl (manualPath); }
inline juce::String downloadsUrl() { return vendorPageUrl (downloadsPath); }
} // namespace Update
