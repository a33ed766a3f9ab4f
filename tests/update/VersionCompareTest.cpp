// Which published texts count as versions, and which of them are newer than ours.
#include "update/UpdateCheckThread.h"
#include "update/VendorSite.h"

#include <gtest/gtest.h>

namespace
{
using Update::isNewerVersion;
using Update::isValidVersion;

// One row of the table: the published text, whether isValidVersion accepts it, and whether
// isNewerVersion ranks it above "1.0.7".
struct VersionCase
{
    // Raw UTF-8 bytes, so rows can hold non-ASCII digits such as the full-width and Arabic-Indic
    // ones.
    const char* remote; // UTF-8
    bool valid;
    bool newerThanCurrent;
};

// Names the failing row in gtest output, with carriage returns and newlines escaped so "
// 1.1.0\r\n" prints on one line.
std::ostream& operator<< (std::ostream& stream, const VersionCase& c)
{
    const auto text = juce::String::fromUTF8 (c.remote).replace ("\r", "\\r").replace ("\n", "\\n");
    return stream << '"' << text.toStdString() << '"';
}

class VersionAgainstCurrent : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P (VersionAgainstCurrent, IsValidAndNewerAsExpected)
{
    // Decoded as UTF-8 so the non-ASCII rows reach both functions as those characters.
    const auto remote = juce::String::fromUTF8 (GetParam().remote);

    EXPECT_EQ (isValidVersion (remote), GetParam().valid);
    // Invalid rows expect false here too: a text that is no version, such as "v1.0.8" or
    // "1.0.8-beta", is never newer, whatever its digits.
    EXPECT_EQ (isNewerVersion (remote, "1.0.7"), GetParam().newerThanCurrent);
}

// The valid rows show that surrounding whitespace is trimmed and leading zeros are ignored, and
// that parts too wide for a machine integer are still accepted.
INSTANTIATE_TEST_SUITE_P (
    Table,
    VersionAgainstCurrent,
    ::testing::Values (
        VersionCase { "1.0.8", true, true },
        VersionCase { "1.0.7", true, false },
        VersionCase { "1.0.6", true, false },
        VersionCase { "0.9.9", true, false },
        VersionCase { " 1.1.0\r\n", true, true },
        VersionCase { "\t1.0.7 ", true, false },
        VersionCase { "01.0.8", true, true },
        VersionCase { "001.000.007", true, false },
        VersionCase { "1.0.0010", true, true },
        VersionCase { "99999999999.0.0", true, true },
        VersionCase { "0.0.99999999999999999999", true, false },
        // Not versions at all.
        VersionCase { "", false, false },
        VersionCase { "   ", false, false },
        VersionCase { "1.0", false, false },
        VersionCase { "1.0.8.1", false, false },
        VersionCase { "1..8", false, false },
        VersionCase { "1.0.", false, false },
        VersionCase { ".1.0", false, false },
        VersionCase { "1.0.8.", false, false },
        VersionCase { "v1.0.8", false, false },
        VersionCase { "1.0.8-beta", false, false },
        VersionCase { "+1.0.8", false, false },
        VersionCase { "-1.0.8", false, false },
        VersionCase { "1. 0.8", false, false },
        VersionCase { "1.0.8\n1.0.9", false, false },
        VersionCase { "<html>1.0.8</html>", false, false },
        VersionCase { "\xef\xbc\x91.\xef\xbc\x90.\xef\xbc\x98", false, false }, // full-width 1.0.8
        VersionCase { "1.0.\xd9\xa8", false, false })); // Arabic-Indic eight

// Parts compare as numbers, not as text: "1.0.10" beats "1.0.9" though '1' sorts before '9'. In
// the last pair the patch parts exceed 64 bits, so truncating them would make the two equal.
struct Ordering
{
    const char* newer;
    const char* older;
};

// Prints the pair as "newer > older" when a case fails.
std::ostream& operator<< (std::ostream& stream, const Ordering& o)
{
    return stream << o.newer << " > " << o.older;
}

class VersionOrdering : public ::testing::TestWithParam<Ordering>
{
};

// Each pair is checked both ways, and a version is never newer than itself.
TEST_P (VersionOrdering, GreaterOneWayOnly)
{
    const juce::String newer (GetParam().newer), older (GetParam().older);

    EXPECT_TRUE (isNewerVersion (newer, older));
    EXPECT_FALSE (isNewerVersion (older, newer));
    EXPECT_FALSE (isNewerVersion (newer, newer));
    EXPECT_FALSE (isNewerVersion (older, older));
}

INSTANTIATE_TEST_SUITE_P (
    Table,
    VersionOrdering,
    ::testing::Values (
        Ordering { "1.0.8", "1.0.7" },
        Ordering { "1.0.10", "1.0.9" },
        Ordering { "2.0.0", "1.9.9" },
        Ordering { "1.10.0", "1.9.99" },
        Ordering { "1.1.0", "1.0.99999" },
        Ordering { "01.0.8", "1.0.7" },
        Ordering { "10.0.0", "9.99.99" },
        Ordering { "99999999999.0.0", "1.0.7" },
        Ordering { "4294967297.0.0", "4294967296.0.0" }, // equal modulo 2^32
        Ordering { "1.0.100000000000000000001", "1.0.100000000000000000000" }));

// Each part is compared by its value, so zero-padding on either side gives equal versions and
// neither is newer.
TEST (VersionCompare, LeadingZerosDoNotMakeADifferentVersion)
{
    EXPECT_FALSE (isNewerVersion ("01.0.7", "1.0.7"));
    EXPECT_FALSE (isNewerVersion ("1.0.7", "001.00.07"));
    EXPECT_FALSE (isNewerVersion ("0.0.0", "00.000.0000"));
}

// If the current version is invalid, no remote version counts as newer, so an empty or malformed
// own version never announces an update.
TEST (VersionCompare, AnInvalidCurrentVersionNeverLosesToARemoteOne)
{
    EXPECT_FALSE (isNewerVersion ("2.0.0", "1.0"));
    EXPECT_FALSE (isNewerVersion ("2.0.0", ""));
}

// Pins the constant to the "1.0.7" the table compares against, and requires it to be valid,
// because an invalid one would make every check report nothing newer.
TEST (VersionCompare, RunningVersionIsThePluginsOwn)
{
    EXPECT_STREQ (Update::currentPluginVersion, "1.0.7");
    EXPECT_TRUE (isValidVersion (Update::currentPluginVersion));
}

// Every page and the update check URL are built from one root. The trailing '/' lets each page be
// appended directly, and the home page is the root itself.
TEST (VersionCompare, VendorPagesHangOffOneHttpsRoot)
{
    const juce::String root (Update::vendorSiteRoot);

    EXPECT_TRUE (root.startsWith ("https://"));
    EXPECT_TRUE (root.endsWithChar ('/'));
    EXPECT_EQ (Update::updateCheckUrl(), root + "ruvo-latest-version");
    EXPECT_EQ (Update::manualUrl(), root + "ruvo-manual");
    EXPECT_EQ (Update::downloadsUrl(), root + "downloads/ruvo");
    EXPECT_EQ (Update::homePageUrl(), root);
}
} // namespace
