// Hostile archives: entries whose paths would leave the target folder in any Windows spelling,
// and links planted in the target folder that would carry a file out of it. Every case checks
// the refusal and that nothing at all was created outside the target folder.

#include <set>

#include "OtherProcess.h"
#include "TestSupport.h"

using namespace testing_support;
using archive::TZlibArchiver;

namespace {

// Every file and folder below `root`, as relative paths.
std::set<std::string> tree(const stdfs::path& root) {
    std::set<std::string> out;
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::end(it); ++it) {
        out.insert(it->path().lexically_relative(root).generic_string());
        // A planted link is listed, not walked: what lies behind it is checked on its own.
        if (it->is_symlink()) it.disable_recursion_pending();
    }
    return out;
}

class Hostile : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // Paths relative to the current folder would land inside the scratch folder, in view.
        savedCwd_ = stdfs::current_path();
        stdfs::create_directories(path("cwd"));
        stdfs::current_path(path("cwd"));
    }
    void TearDown() override {
        stdfs::current_path(savedCwd_);
        removeTree(root_);  // with whatever a test planted
        ScratchTest::TearDown();
    }

    stdfs::path savedCwd_;
};

// The refusal message: the entry's relative path (folder with its backslash, then the name)
// and the reason. The message stays whole even for a name with a NUL in it.
std::string refusal(const std::string& folder, const std::string& name, const char* reason) {
    std::string rel = folder;
    if (!rel.empty() && rel.back() != '\\' && rel.back() != '/') rel += '\\';
    rel += name;
    String shown = archive::fs::fromAnsi(rel);
    for (auto& c : shown)  // control characters appear as their pictures, U+2400 and up
        if (c < 0x20) c = static_cast<char16_t>(0x2400 + c);
    return "Unzul\xC3\xA4ssiger Pfad im Archiv: \"" + rtl::toUtf8(shown) + "\" (" + reason + ")";
}

}  // namespace

// One row per hostile entry, stored between a good entry before it and one after it. The
// texts are the archive's bytes, in its ANSI code page (0xB9 and 0xB3 are the superscript
// digits one and three).
TEST_F(Hostile, UnsafeEntryPathsAreRefusedAndNothingLeavesTheTarget) {
    const char* dots = "Punkte als Name";
    const char* absolute = "absoluter Pfad";
    const char* drive = "Laufwerk oder Datenstrom";
    const char* empty = "leerer Ordnername";
    const char* character = "unzul\xC3\xA4ssiges Zeichen";
    const char* trailing = "Punkt oder Leerzeichen am Ende";
    const char* device = "Ger\xC3\xA4tename";
    const struct {
        std::string folder, name;
        const char* reason;
    } rows[] = {
        {"..\\", "evil.txt", dots},
        {"Sub\\..\\..\\", "evil.txt", dots},
        {"Sub/../../", "evil.txt", dots},
        {"", "..\\evil.txt", dots},
        {"Sub", "..", dots},
        {"...\\", "evil.txt", dots},
        {"", ".", dots},
        {"\\Windows\\", "evil.txt", absolute},
        {"/tmp/", "evil.txt", absolute},
        {"", "\\evil.txt", absolute},
        {"", "/evil.txt", absolute},
        {"\\\\server\\share\\", "evil.txt", absolute},
        {"C:\\", "evil.txt", drive},
        {"C:", "evil.txt", drive},
        {"", "C:evil.txt", drive},
        {"", "evil.txt:stream", drive},
        {"", "evil.txt::$DATA", drive},
        {"a\\\\b\\", "evil.txt", empty},
        {"a//", "evil.txt", empty},
        {"", "CON", device},
        {"", "con.txt", device},
        {"", "Nul.tar.gz", device},
        {"nul\\", "evil.txt", device},
        {"Sub\\AUX\\", "evil.txt", device},
        {"", "AUX .txt", device},
        {"", "PRN", device},
        {"", "COM0", device},
        {"", "com9.log", device},
        {"", "LPT1", device},
        {"", "COM\xB9", device},
        {"", "lpt\xB3.txt", device},
        {"", "CONIN$", device},
        {"", "conout$.txt", device},
        {"", "CON.", trailing},
        {"", "CON ", trailing},
        {"", "evil.exe.", trailing},
        {"", "evil.exe ", trailing},
        {"dir.\\", "evil.txt", trailing},
        {"dir \\", "evil.txt", trailing},
        {"", "a<b", character},
        {"", "a>b", character},
        {"", "a\"b", character},
        {"", "a|b", character},
        {"", "a?b", character},
        {"", "a*b", character},
        {"",
         std::string("a\x01"
                     "b"),
         character},
        {"x\x1F\\", "evil.txt", character},
        {"", std::string("a\0b", 3), character},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.folder) + " | " + testing::PrintToString(row.name));
        stdfs::remove_all(path("out"));
        Bytes bytes;
        appendFile(bytes, "", "ok.txt", pattern(10));
        appendFile(bytes, row.folder, row.name, pattern(3000));
        appendFile(bytes, "", "later.txt", pattern(10));
        const stdfs::path archiveFile = writeArchive(bytes);
        const std::set<std::string> before = tree(root_);

        TZlibArchiver a;
        int announced = 0;
        a.SetOnDecompressingFile([&](rtl::TObject*, const String&, bool&) { ++announced; });
        try {
            a.DecompressFile(str(archiveFile), spath("out"), true, true);
            ADD_FAILURE() << "not refused";
        } catch (const archive::EUnsafeEntryPath& e) {
            EXPECT_EQ(e.what(), refusal(row.folder, row.name, row.reason));
        }
        EXPECT_EQ(announced, 1);  // the entry before it, and no other

        // Only the first entry's file (and the target folder) are new.
        std::set<std::string> made;
        for (const auto& p : tree(root_))
            if (!before.count(p)) made.insert(p);
        EXPECT_EQ(made, (std::set<std::string>{"out", "out/ok.txt"}));
        // An absolute entry, taken as the system would read it, does not exist either.
        std::string literal = row.folder + row.name;
        std::replace(literal.begin(), literal.end(), '\\', '/');
        if (stdfs::path(literal).has_root_directory() && literal.rfind("//", 0) != 0) {
            EXPECT_FALSE(stdfs::exists(stdfs::path(literal)));
        }

        // Listing is not unpacking: the entry is listed as it is stored.
        std::vector<String> list;
        a.ListStoredFiles(str(archiveFile), list);
        ASSERT_EQ(list.size(), 3u);
    }
}

namespace {

// The scratch folder holds the target "out" and, beside it, "outside" with one file that a
// planted link may aim at.
class PlantedLinks : public Hostile {
  protected:
    void SetUp() override {
        Hostile::SetUp();
        fresh();
    }
    // The target holds Real/b.txt; "outside" beside it holds victim.txt.
    void fresh() {
        removeTree(path("out"));  // with the links planted there
        removeTree(path("outside"));
        writeFile(path("outside/victim.txt"), {'k', 'e', 'e', 'p'});
        writeFile(path("out/Real/b.txt"), {'o', 'l', 'd'});
    }
    void plant(const std::string& link, const std::string& target) {
        if (!plantSymlink(path(link), path(target)))
            GTEST_SKIP() << "symbolic links cannot be made here";
    }
};

}  // namespace

// One row per link planted below the target folder before unpacking: where it points, the
// entry that meets it, and whether that entry is refused.
TEST_F(PlantedLinks, LinksLeadingOutAreRefusedLinksInsideAreFollowed) {
    const struct {
        const char* name;
        std::string link, target;  // relative to the scratch folder
        std::string folder, entry;
        bool refused;
        std::string landsAt;  // for an entry that is not refused
    } rows[] = {
        {"folder link out", "out/Sub", "outside", "Sub\\", "a.txt", true, ""},
        {"folder link out, deeper", "out/Real/Deep", "outside", "Real\\Deep\\More\\", "a.txt", true,
         ""},
        {"file link out", "out/victim.txt", "outside/victim.txt", "", "victim.txt", true, ""},
        {"dangling file link out", "out/new.txt", "outside/new.txt", "", "new.txt", true, ""},
        {"dangling folder link out", "out/Gone", "outside/gone", "Gone\\", "a.txt", true, ""},
        {"folder link inside", "out/Alias", "out/Real", "Alias\\", "a.txt", false,
         "out/Real/a.txt"},
        {"file link inside", "out/b.txt", "out/Real/b.txt", "", "b.txt", false, "out/Real/b.txt"},
    };
    for (const auto& row : rows)
        for (const Unpacker unpacker : kBothUnpackers) {
            SCOPED_TRACE(std::string(row.name) + ", " + nameOf(unpacker));
            fresh();
            plant(row.link, row.target);
            if (testing::Test::IsSkipped()) return;
            const std::set<std::string> outsideBefore = tree(path("outside"));

            Bytes bytes;
            appendFile(bytes, "", "first.txt", pattern(10));
            appendFile(bytes, row.folder, row.entry, pattern(3000));
            appendFile(bytes, "", "later.txt", pattern(10));
            bool refused = false;
            try {
                unpackWith(unpacker, str(writeArchive(bytes)), spath("out"));
            } catch (const archive::EUnsafeEntryPath& e) {
                refused = true;
                EXPECT_EQ(e.what(),
                          refusal(row.folder, row.entry,
                                  "Verkn\xC3\xBCpfung f\xC3\xBChrt aus dem Zielordner hinaus"));
            } catch (const archive::EFCreateError& e) {
#ifdef _WIN32
                // Wine shows a dangling Unix link to a folder as nothing at all; creating the file
                // through it fails as in a missing folder.
                refused = row.link == "out/Gone";
#endif
                if (!refused) ADD_FAILURE() << e.what();
            }
            EXPECT_EQ(refused, row.refused);
            EXPECT_EQ(readFile(path("out/first.txt")), pattern(10));
            EXPECT_EQ(stdfs::exists(path("out/later.txt")), !row.refused);
            EXPECT_EQ(tree(path("outside")), outsideBefore);
            EXPECT_EQ(readFile(path("outside/victim.txt")), (Bytes{'k', 'e', 'e', 'p'}));
            // Written through the link, not in place of it.
            if (!row.refused) {
                EXPECT_EQ(readFile(path(row.landsAt)), pattern(3000));
            }
        }
}

// The target folder itself may be reached through a link: the caller chose it.
TEST_F(PlantedLinks, TargetFolderGivenThroughALinkIsUsed) {
    plant("via", "out/Real");
    if (testing::Test::IsSkipped()) return;
    Bytes bytes;
    appendFile(bytes, "Sub\\", "a.txt", pattern(100));
    TZlibArchiver a;
    a.DecompressFile(str(writeArchive(bytes)), spath("via"), true, true);
    EXPECT_EQ(readFile(path("out/Real/Sub/a.txt")), pattern(100));
}
