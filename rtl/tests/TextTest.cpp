/*
 * Tests the UTF-8 conversions, the %s formatter and the full-stop rule for exception messages.
 */
#include <gtest/gtest.h>

#include "rtl/Exception.h"
#include "rtl/Text.h"

using rtl::String;

TEST(Text, Utf8RoundTripsEveryPlane) {
    // The samples cover the empty string and the one-, two-, three- and four-byte UTF-8 forms; the
    // last one is held as a surrogate pair.
    const String samples[] = {u"", u"plain", u"Gr\u00fc\u00dfe", u"\u20ac \u4e2d", u"\U0001F600x"};
    for (const auto& s : samples) EXPECT_EQ(rtl::fromUtf8(rtl::toUtf8(s)), s);
    EXPECT_EQ(rtl::toUtf8(u"\u00e4"), "\xC3\xA4");
}

TEST(Text, BadInputBecomesReplacementCharacter) {
    EXPECT_EQ(rtl::fromUtf8("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(rtl::fromUtf8("\xC3"), u"\uFFFD");           // cut short
    EXPECT_EQ(rtl::fromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong "/"
    EXPECT_EQ(rtl::toUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(rtl::format(u"Datei %s kann nicht ge\u00f6ffnet werden. %s", {u"C:\\a", u"Nope"}),
              u"Datei C:\\a kann nicht ge\u00f6ffnet werden. Nope");
    // The % in "100%" and the trailing %d stay unchanged.
    EXPECT_EQ(rtl::format(u"100% %s %d", {u"x"}), u"100% x %d");
}

TEST(Exception, FullStopRule) {
    const struct {
        String in, out;
    } cases[] = {{u"Stream-Lesefehler", u"Stream-Lesefehler."},
                 {u"Done.", u"Done."},
                 {u"Stop!", u"Stop!"},
                 {u"(x)", u"(x)"},
                 {u"trailing ", u"trailing "},
                 {u"", u""},
                 {u"abc/", u"abc/."}};
    // A full stop is expected only where the text does not already end in '.', '!', ')' or a
    // blank, and is not added to empty text.
    for (const auto& c : cases) EXPECT_EQ(rtl::messageWithFullStop(c.in), c.out);
}
