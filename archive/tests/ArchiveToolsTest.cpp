// The multi-threaded packer and the strict verifier of the maker's tool.

#include "TestSupport.h"
#include "SharingHelper.h"
#include "archive/ArchiveTools.h"

using namespace testing_support;

namespace {

class Tools : public ScratchTest {
  protected:
    // A few hundred files of mixed sizes in nested folders, some empty.
    void makeTree(int files) {
        for (int i = 0; i < files; ++i) {
            // Every third file sits at the top. The others go to d0 to d6 under s0 or s1; for
            // example, i = 5 gives d5/s1/f5.bin.
            const std::string folder =
                i % 3 == 0 ? "" : "d" + std::to_string(i % 7) + "/s" + std::to_string(i % 2) + "/";
            // Files with i % 10 == 0 are empty. Others get (i * 7919) % 40000 bytes, and multiples
            // of 13 gain 200000. For example, i = 13 gives 102947 % 40000 = 22947, plus 200000,
            // which is 222947.
            const size_t size = i % 10 == 0 ? 0 : (i * 7919) % 40000 + (i % 13 == 0 ? 200000 : 0);
            writeFile(path("src/" + folder + "f" + std::to_string(i) + ".bin"), pattern(size, i));
        }
    }
};

}  // namespace

// The component's CompressDirectory output is the reference, and the tool must match it byte for
// byte with one, two and five jobs.
TEST_F(Tools, PackIsByteIdenticalForEveryJobCountAndToTheComponent) {
    // makeTree(300) has 30 empty files (i = 0, 10, …, 290), hence 270 planned, done and stored
    // below.
    makeTree(300);
    archive::TZlibArchiver component;
    component.CompressDirectory(spath("src"), true, spath("component.inst"));
    const Bytes want = readFile(path("component.inst"));
    ASSERT_GT(want.size(), 0u);
    for (unsigned jobs : {1u, 2u, 5u}) {
        archive::PackOptions o;
        o.jobs = jobs;
        o.fsOrder = true;
        std::size_t done = 0, planned = 0;
        archive::PackObserver obs;
        obs.onPlanned = [&](std::size_t n, std::int64_t) { planned = n; };
        obs.onFileDone = [&](const String&) { ++done; };
        const auto stats = archive::packDirectory(spath("src"), spath("tool.inst"), o, obs);
        EXPECT_EQ(readFile(path("tool.inst")), want) << "jobs " << jobs;
        EXPECT_EQ(planned, 270u);  // every tenth file is empty and left out
        EXPECT_EQ(done, 270u);
        EXPECT_EQ(stats.entries, 270u);  // every tenth file is empty
        EXPECT_EQ(stats.archiveSize, static_cast<std::int64_t>(want.size()));
    }
    // Settings reach the entries the same way.
    archive::TZlibArchiver flat;
    // A flat, non-recursive level-1 archive from each side, with matching settings and two jobs
    // for the tool, must also come out identical.
    flat.SetStorePaths(false);
    flat.SetCompressionLevel(1);
    flat.CompressDirectory(spath("src"), false, spath("flat1.inst"));
    archive::PackOptions o;
    o.storePaths = false;
    o.recursive = false;
    o.level = 1;
    o.jobs = 2;
    o.fsOrder = true;
    archive::packDirectory(spath("src"), spath("flat2.inst"), o);
    EXPECT_EQ(readFile(path("flat2.inst")), readFile(path("flat1.inst")));
}

// Entries larger than the memory budget wait in a temporary file: the same bytes, for the
// tool on every job count, and nothing left beside the archive.
TEST_F(Tools, EntriesBeyondTheMemoryBudgetGiveTheSameBytes) {
    // Files i = 13, 26, 39 and 52 exceed 200000 bytes before compression, far beside the 4096-byte
    // budget set below.
    makeTree(60);
    stdfs::create_directories(path("out"));
    archive::TZlibArchiver component;
    component.CompressDirectory(spath("src"), true, spath("out/component.inst"));
    const Bytes want = readFile(path("out/component.inst"));
    for (unsigned jobs : {1u, 3u}) {
        archive::PackOptions o;
        o.jobs = jobs;
        o.fsOrder = true;
        o.entryMemoryBudget = 4096;
        archive::packDirectory(spath("src"), spath("out/tool.inst"), o);
        EXPECT_EQ(readFile(path("out/tool.inst")), want) << "jobs " << jobs;
    }
    // The reference archive was written into out/ too, so exactly these two names may remain; any
    // leftover temporary file would show up as a third.
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(path("out")))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"component.inst", "tool.inst"}));
}

// Each folder in the order NTFS lists it, whatever order the file system here lists it in.
TEST_F(Tools, PackOrdersEveryFolderAsNtfsDoes) {
    // Mixed case, a digit after a base name, an underscore, subfolders differing in case and two
    // non-ASCII names are written in scrambled order.
    for (const char* name : {"b.txt", "B2.txt", "a.txt", "_u.txt", "Zed.txt", "sub/y.txt",
                             "Sub2/x.txt", "\xC3\xA9t\xC3\xA9.txt", "\xC3\x89z.txt", "f.txt"})
        writeFile(path("src") / stdfs::u8path(name), {'x'});
    archive::PackObserver obs;
    // Any problem the packer reports fails the test, so every one of these names must pack.
    obs.onProblem = [](const String& p, const String& problem) {
        ADD_FAILURE() << rtl::toUtf8(p) << ": " << rtl::toUtf8(problem);
    };
    archive::packDirectory(spath("src"), spath("sorted.inst"), {}, obs);
    std::vector<std::string> order;
    archive::listArchive(spath("sorted.inst"), [&](const archive::ListedEntry& e) {
        order.push_back(rtl::toUtf8(e.relativePath));
    });
    // Upper-cased: "B.TXT" < "B2.TXT" ('.' < '2'), "ZED" < "_U" ('Z' < '_'), "\u00c9T" < "\u00c9Z".
    EXPECT_EQ(order, (std::vector<std::string>{"a.txt", "b.txt", "B2.txt", "f.txt", "sub\\y.txt",
                                               "Sub2\\x.txt", "Zed.txt", "_u.txt",
                                               "\xC3\xA9t\xC3\xA9.txt", "\xC3\x89z.txt"}));
}

// With strict off, a file held for writing is skipped and reported. After that, an invalid level
// must fail the whole run and leave the previous archive untouched.
TEST_F(Tools, PackReportsSkippedFilesAndFailsCleanly) {
    writeFile(path("src/a.txt"), pattern(100));
    writeFile(path("src/busy.txt"), pattern(100));
    std::vector<String> skipped;
    {
        // The hold on busy.txt lasts only for this block, so it is released before the second run.
        HeldForWriting held(path("src/busy.txt"));
        archive::PackObserver obs;
        obs.onFileSkipped = [&](const String& p, const String& msg) {
            skipped.push_back(p);
            EXPECT_NE(msg.find(u"kann nicht ge\u00f6ffnet werden"), String::npos);
        };
        archive::PackOptions o;
        o.jobs = 2;
        o.strict = false;
        // Only a.txt gets stored, so exactly one entry.
        EXPECT_EQ(archive::packDirectory(spath("src"), spath("out.inst"), o, obs).entries, 1u);
    }
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(skipped[0].ends_with(u"busy.txt"));

    // A run that fails leaves the old archive as it was, and nothing beside it.
    const Bytes old = readFile(path("out.inst"));
    archive::PackOptions bad;
    // zlib accepts levels only up to 9, so level 10 makes deflateInit2 fail with a stream error,
    // raised as ECompressionError.
    bad.level = 10;
    bad.jobs = 2;
    EXPECT_THROW(archive::packDirectory(spath("src"), spath("out.inst"), bad),
                 archive::ECompressionError);
    EXPECT_EQ(readFile(path("out.inst")), old);
    std::size_t beside = 0;
    // root_ holds the src folder and out.inst. Counting regular files at its top alone shows that
    // no temporary file was left beside the archive.
    for (const auto& e : stdfs::directory_iterator(root_))
        beside += e.is_regular_file();
    EXPECT_EQ(beside, 1u);
}

TEST_F(Tools, VerifyAcceptsGoodArchives) {
    makeTree(40);
    archive::TZlibArchiver a;
    a.CompressDirectory(spath("src"), true, spath("good.inst"));
    std::size_t seen = 0;
    archive::VerifyObserver obs;
    obs.onEntry = [&](const String&, const String& problem) {
        ++seen;
        EXPECT_EQ(problem, u"");
    };
    const auto stats = archive::verifyArchive(spath("good.inst"), 2, obs);
    EXPECT_EQ(stats.failed, 0u);
    EXPECT_EQ(stats.entries, seen);
    // makeTree(40) has four empty files (i = 0, 10, 20, 30), leaving 36 entries.
    EXPECT_EQ(stats.entries, 36u);
    EXPECT_EQ(stats.structuralProblem, u"");
    // A missing archive raises an open error rather than producing a verify report.
    EXPECT_THROW(archive::verifyArchive(spath("none.inst"), 1), archive::EFOpenError);
}

// Each damaged second entry is named, and the entries around it are still checked.
TEST_F(Tools, VerifyNamesEveryDamagedEntry) {
    // The faults are a flipped byte mid-stream, a flipped bit in the last trailer byte, the last
    // ten bytes cut off, and one zero byte appended after the end.
    Bytes badData = zlibStream(pattern(6000));
    badData[badData.size() / 2] ^= 0xFF;
    Bytes badAdler = zlibStream(pattern(6000));
    badAdler.back() ^= 1;
    Bytes cut = zlibStream(pattern(6000));
    cut.resize(cut.size() - 10);
    Bytes trailing = zlibStream(pattern(6000));
    trailing.push_back(0);
    const struct {
        const char* name;
        std::string folder;
        Bytes data;
        const char16_t* problem;
    } cases[] = {
        {"damaged data", "", badData, u"zlib returned: data error"},
        {"bad Adler-32", "", badAdler, u"zlib returned: data error"},
        {"cut stream", "", cut, u"zlib stream cut short inside its data field"},
        {"trailing bytes", "", trailing, u"bytes behind the end of the zlib stream"},
        {"unsafe path", "..\\", zlibStream(pattern(10)), nullptr},
    };
    // Each fault sits in the middle of three entries, so verification must go on past it and count
    // only that one entry as failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        appendFile(bytes, "", "one.txt", pattern(100));
        // The stored folder is passed apart from the data, so "..\\" reaches the verifier as a
        // path while the stream itself is sound.
        appendEntry(bytes, c.folder, "two.txt", 6000, c.data);
        appendFile(bytes, "", "three.txt", pattern(100));
        std::vector<std::pair<String, String>> seen;
        archive::VerifyObserver obs;
        obs.onEntry = [&](const String& p, const String& problem) {
            seen.emplace_back(p, problem);
        };
        const auto stats = archive::verifyArchive(str(writeArchive(bytes)), 2, obs);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(stats.failed, 1u);
        EXPECT_EQ(seen[0].second, u"");
        EXPECT_EQ(seen[1].first, rtl::fromUtf8(c.folder) + u"two.txt");
        if (c.problem)
            EXPECT_EQ(seen[1].second, c.problem);
        else
            EXPECT_NE(seen[1].second, u"");
        EXPECT_EQ(seen[2].second, u"");
    }
}

TEST_F(Tools, VerifyReportsArchivesCutShort) {
    Bytes bytes;
    appendFile(bytes, "", "one.txt", pattern(100));
    Bytes insideData = bytes;
    appendFile(insideData, "Sub\\", "two.txt", pattern(5000));
    // Dropping five bytes cuts the second entry inside its data, after its header is complete.
    insideData.resize(insideData.size() - 5);
    Bytes insideHeader = bytes;
    // Three bytes after the first entry begin a second header that then stops.
    insideHeader.insert(insideHeader.end(), {4, 'S', 'u'});

    std::vector<String> failed;
    archive::VerifyObserver obs;
    obs.onEntry = [&](const String& p, const String& problem) {
        if (!problem.empty()) failed.push_back(p);
    };
    // A data cut still names its entry, so it is counted as one failed entry under Sub\\two.txt.
    auto data = archive::verifyArchive(str(writeArchive(insideData, "a.inst")), 1, obs);
    EXPECT_EQ(data.failed, 1u);
    EXPECT_EQ(failed, std::vector<String>{u"Sub\\two.txt"});
    // A header cut leaves only the first entry counted, and the damage is reported as a structural
    // problem instead.
    auto header = archive::verifyArchive(str(writeArchive(insideHeader, "b.inst")), 1, obs);
    EXPECT_EQ(header.entries, 1u);
    EXPECT_NE(header.structuralProblem, u"");
}
