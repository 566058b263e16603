// The checks before unpacking: which paths are too long (the limits at their edges, a folder
// with or without its trailing delimiter, the message naming the path), and how sizes read in
// the messages. The free-space check against a real small drive is in the install driver.
#include "InstallChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using rtl::String;

String repeated(char16_t c, size_t n) {
    return String(n, c);
}

// The message of the refusal, or nothing when the paths pass.
std::optional<String> refusal(const String& folder, const std::vector<String>& relativePaths) {
    std::vector<archive::ListedEntry> entries;
    for (const String& path : relativePaths)
        entries.push_back({path, 1, 1});
    try {
        app::CheckPathLengths(folder, entries);
        return std::nullopt;
    } catch (const app::EInstallCheckError& e) {
        return e.Message();
    }
}

String tooLong(const String& path, size_t limit) {
    return u"Der Pfad \"" + path + u"\" ist zu lang (" +
           rtl::fromUtf8(std::to_string(path.size())) + u" Zeichen, höchstens " +
           rtl::fromUtf8(std::to_string(limit)) +
           u" sind möglich). Bitte einen kürzeren Installationsordner wählen.";
}

TEST(PathLengths, RefuseTheFirstPathBeyondItsLimitAndNameIt) {
    const String root = u"C:\\";
    // A folder of exactly n characters: "C:\" and n - 3 more.
    const auto folderOf = [&](size_t n) { return root + repeated(u'o', n - 3); };
    const String folder200 = folderOf(200);
    struct Case {
        const char* what;
        String folder;
        std::vector<String> entries;
        std::optional<String> message;
    };
    const Case cases[] = {
        {"short paths", u"C:\\Programme\\SOLVAMIRENT_P", {u"A.EXE", u"Daten\\b.csv"}, {}},
        {"a folder of 247 characters", folderOf(247), {u"A"}, {}},
        {"a folder of 248 characters", folderOf(248), {u"A"}, tooLong(folderOf(248), 247)},
        {"a trailing delimiter counts for nothing", folderOf(247) + u"\\", {u"A"}, {}},
        {"a file path of 259 characters", folder200, {repeated(u'f', 58)}, {}},
        {"a file path of 260 characters",
         folder200,
         {u"kurz.txt", repeated(u'f', 59)},
         tooLong(folder200 + u"\\" + repeated(u'f', 59), 259)},
        {"an entry's folder of 248 characters",
         folder200,
         {u"kurz.txt", repeated(u'd', 47) + u"\\x"},
         tooLong(folder200 + u"\\" + repeated(u'd', 47), 247)},
        {"no entries: only the folder counts", folderOf(240), {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.folder, c.entries), c.message) << c.what;
    }
}

TEST(Sizes, ReadAsTheMessagesGiveThem) {
    const std::pair<std::uint64_t, String> cases[] = {
        {0, u"0 Bytes"},   {1023, u"1023 Bytes"}, {1024, u"1,0 KB"},
        {1536, u"1,5 KB"}, {6500000, u"6,2 MB"},  {3ull << 30, u"3,0 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(app::FormatSize(bytes), text) << bytes;
    }
}

TEST(FreeSpace, NothingToWriteNeedsNoRoom) {
    EXPECT_NO_THROW(app::CheckFreeSpace(u"C:\\gibt-es-nicht\\tief", {}));
}

}  // namespace
