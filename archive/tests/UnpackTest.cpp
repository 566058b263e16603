// Unpacking: events, settings, stop and pause, and damaged or hostile archives.

#include <atomic>
#include <thread>

#include "TestSupport.h"

using namespace testing_support;
using archive::TZlibArchiver;

namespace {

// Records every event of a run as one line each.
struct Recorder {
    // Holds one line per event in arrival order, for example "begin <path>", "progress 1024/2500",
    // "end <path> 2500" and "completed".
    std::vector<std::string> events;
    void attach(TZlibArchiver& a) {
        // This handler leaves the write flag untouched, so files are written unless a test later
        // replaces the handler.
        a.SetOnDecompressingFile([this](rtl::TObject*, const String& f, bool&) {
            events.push_back("begin " + rtl::toUtf8(f));
        });
        a.SetOnProgress([this](rtl::TObject*, std::int32_t pos, std::int32_t total) {
            events.push_back("progress " + std::to_string(pos) + "/" + std::to_string(total));
        });
        a.SetOnDecompressedFile([this](rtl::TObject*, const String& f, std::uint32_t size) {
            events.push_back("end " + rtl::toUtf8(f) + " " + std::to_string(size));
        });
        a.SetOnCompletedAction([this](rtl::TObject*) { events.push_back("completed"); });
    }
};

class Unpack : public ScratchTest {
protected:
    // The target path the component reports for an entry.
    std::string out(const std::string& rel) {
        // Builds the path the component reports: the target folder, one delimiter, then the stored
        // name. Off Windows the backslashes become slashes, so "Sub\\k.bin" turns into
        // ".../out/Sub/k.bin".
        return rtl::toUtf8(native(spath("out") + archive::fs::kPathDelimiter + rtl::fromUtf8(rel)));
    }
    void unpack(TZlibArchiver& a, const Bytes& bytes, bool overwrite = true, bool relative = true) {
        // Saves the bytes as test.inst and unpacks them into "out". Overwrite and relative paths
        // both default to true.
        a.DecompressFile(str(writeArchive(bytes)), spath("out"), overwrite, relative);
    }
};

}  // namespace

TEST_F(Unpack, ProgressPerWriteBlockAndEventOrder) {
    Bytes archive;
    appendFile(archive, "", "a.txt", pattern(2500));
    appendFile(archive, "Sub\\", "k.bin", pattern(1024, 2));
    TZlibArchiver a;
    Recorder r;
    r.attach(a);
    unpack(a, archive);
    // Progress counts bytes written against the original size. The 2500-byte file reports 1024,
    // 2048 and 2500, and then 2500/2500 a second time before its end event. The single-block file
    // likewise reports 1024/1024 twice.
    const std::vector<std::string> want = {
        "begin " + out("a.txt"),     "progress 1024/2500", "progress 2048/2500",
        "progress 2500/2500",        "progress 2500/2500", "end " + out("a.txt") + " 2500",
        "begin " + out("Sub\\k.bin"), "progress 1024/1024", "progress 1024/1024",
        "end " + out("Sub\\k.bin") + " 1024", "completed"};
    EXPECT_EQ(r.events, want);
    EXPECT_EQ(readFile(path("out/a.txt")), pattern(2500));
    EXPECT_EQ(readFile(path("out/Sub/k.bin")), pattern(1024, 2));
}

TEST_F(Unpack, EmptyDataFieldGivesEmptyFileAndOneProgress) {
    Bytes archive;
    // The original-size field says 77, but no data follows. The compressed-size field is 0, so the
    // next header is still found at the right place.
    appendEntry(archive, "", "empty.txt", 77, {});
    appendFile(archive, "", "next.txt", pattern(10));
    TZlibArchiver a;
    Recorder r;
    r.attach(a);
    unpack(a, archive);
    // events[0] is the begin event. The empty entry gets exactly one progress event, 0/77, and its
    // end event reports 0 bytes.
    EXPECT_EQ(r.events[1], "progress 0/77");
    EXPECT_EQ(r.events[2], "end " + out("empty.txt") + " 0");
    EXPECT_TRUE(stdfs::exists(path("out/empty.txt")));
    EXPECT_EQ(stdfs::file_size(path("out/empty.txt")), 0u);
    EXPECT_EQ(readFile(path("out/next.txt")), pattern(10));
}

TEST_F(Unpack, WriteFileFalseInflatesWithoutTouchingTheFile) {
    Bytes archive;
    appendFile(archive, "", "a.txt", pattern(3000));
    writeFile(path("out/a.txt"), {'o', 'l', 'd'});
    TZlibArchiver a;
    Recorder r;
    r.attach(a);
    // This handler replaces the Recorder's, so no begin events are recorded. With write cleared
    // the entry is still inflated and end reports 3000 bytes, but there are no progress events and
    // the existing file keeps "old".
    a.SetOnDecompressingFile([](rtl::TObject*, const String&, bool& write) { write = false; });
    unpack(a, archive);
    EXPECT_EQ(r.events, (std::vector<std::string>{"end " + out("a.txt") + " 3000", "completed"}));
    EXPECT_EQ(readFile(path("out/a.txt")), (Bytes{'o', 'l', 'd'}));
}

TEST_F(Unpack, OverwriteFalseKeepsFilesButMakesFolders) {
    Bytes archive;
    appendFile(archive, "Keep\\", "a.txt", pattern(100));
    appendFile(archive, "", "b.txt", pattern(100, 3));
    writeFile(path("out/b.txt"), {'x'});
    TZlibArchiver a;
    Recorder r;
    r.attach(a);
    // b.txt already exists, so it is skipped without a single event. The folder Keep is still made
    // for a.txt.
    unpack(a, archive, /*overwrite=*/false);
    EXPECT_EQ(readFile(path("out/b.txt")), Bytes{'x'});
    EXPECT_EQ(readFile(path("out/Keep/a.txt")), pattern(100));
    EXPECT_EQ(r.events.back(), "completed");
    // At 100 bytes, a.txt produces two progress events, like the single-block files above.
    EXPECT_EQ(r.events.size(), 5u);  // begin, 2 progress, end for a.txt; nothing for b.txt
}

TEST_F(Unpack, RelativePathsFalseFlattensButStillMakesStoredFolders) {
    Bytes archive;
    appendFile(archive, "Sub\\", "b.txt", pattern(10, 1));
    appendFile(archive, "Other\\", "b.txt", pattern(10, 2));
    {
        TZlibArchiver a;
        // Without relative paths both entries land in out/b.txt, and the later entry wins. The
        // stored folders Sub and Other are still created, and they stay empty.
        unpack(a, archive, true, /*relative=*/false);
        EXPECT_EQ(readFile(path("out/b.txt")), pattern(10, 2));
        EXPECT_TRUE(stdfs::is_directory(path("out/Sub")));
        EXPECT_TRUE(stdfs::is_directory(path("out/Other")));
        EXPECT_FALSE(stdfs::exists(path("out/Sub/b.txt")));
    }
    stdfs::remove_all(path("out"));
    TZlibArchiver keep;
    // With overwrite also off, the first b.txt written stays, so the file holds seed 1's pattern.
    unpack(keep, archive, /*overwrite=*/false, /*relative=*/false);
    EXPECT_EQ(readFile(path("out/b.txt")), pattern(10, 1));
}

TEST_F(Unpack, ForceDirectoriesFalseFailsOnMissingFolder) {
    Bytes archive;
    appendFile(archive, "Missing\\", "a.txt", pattern(10));
    stdfs::create_directories(path("out"));
    TZlibArchiver a;
    // With the flag cleared, out/Missing is not made, and creating the file in it throws
    // EFCreateError with the quoted path at the start of the message.
    a.SetForceDirectoriesFlag(false);
    try {
        unpack(a, archive);
        FAIL() << "no error";
    } catch (const archive::EFCreateError& e) {
        const std::string msg = e.what();
        EXPECT_EQ(msg.rfind("Datei \"", 0), 0u) << msg;
        EXPECT_NE(msg.find("a.txt\" kann nicht erstellt werden. "), std::string::npos) << msg;
    }
}

TEST_F(Unpack, MissingTargetFolderIsMadeWithParents) {
    Bytes archive;
    appendFile(archive, "", "a.txt", pattern(5));
    TZlibArchiver a;
    // Both intermediate folders, deep and er, are created even though the entry stores no folder.
    a.DecompressFile(str(writeArchive(archive)), spath("deep/er/out"), true, true);
    EXPECT_EQ(readFile(path("deep/er/out/a.txt")), pattern(5));
    // A trailing delimiter on the folder changes nothing.
    TZlibArchiver b;
    // Unpacks test.inst, which was written above, a second time.
    b.DecompressFile(str(path("test.inst")), spath("deep/er/out2") + archive::fs::kPathDelimiter,
                     true, true);
    EXPECT_EQ(readFile(path("deep/er/out2/a.txt")), pattern(5));
}

TEST_F(Unpack, EmptyNameFailsUnlessWriteFileIsCleared) {
    Bytes archive;
    appendFile(archive, "Sub\\", "", pattern(5));
    TZlibArchiver a;
    // Creating the file for an empty name throws. When the handler clears write instead, nothing
    // is created, and the entry is still inflated and reports 5 bytes.
    EXPECT_THROW(unpack(a, archive), archive::EFCreateError);
    TZlibArchiver b;
    std::uint32_t inflated = 0;
    b.SetOnDecompressingFile([](rtl::TObject*, const String&, bool& w) { w = false; });
    b.SetOnDecompressedFile([&](rtl::TObject*, const String&, std::uint32_t n) { inflated = n; });
    unpack(b, archive);
    EXPECT_EQ(inflated, 5u);
}

TEST_F(Unpack, StreamFromItsCurrentPosition) {
    // Four junk bytes come before the entry. The position is set past them, so DecompressStream
    // has to start reading where the stream stands, not at offset 0.
    Bytes bytes = {'j', 'u', 'n', 'k'};
    appendFile(bytes, "", "a.txt", pattern(50));
    archive::TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    s.SetPosition(4);
    TZlibArchiver a;
    bool completed = false;
    a.SetOnCompletedAction([&](rtl::TObject*) { completed = true; });
    a.DecompressStream(s, spath("out"), true, true);
    EXPECT_EQ(readFile(path("out/a.txt")), pattern(50));
    EXPECT_FALSE(completed);  // only DecompressFile reports completion
}

TEST_F(Unpack, ZeroByteArchiveOnlyCompletes) {
    TZlibArchiver a;
    Recorder r;
    r.attach(a);
    // An empty archive file yields no entry events, but completion still fires.
    unpack(a, {});
    EXPECT_EQ(r.events, std::vector<std::string>{"completed"});
    std::vector<String> list{u"kept"};
    // ListStoredFiles appends to the vector and does not clear it first. With no entries stored,
    // "kept" stays on its own.
    a.ListStoredFiles(str(path("test.inst")), list);
    EXPECT_EQ(list, std::vector<String>{u"kept"});
}

TEST_F(Unpack, TrailingBytesAndShortStreamsAreLenient) {
    Bytes tail = zlibStream(pattern(3000));
    // The compressed-size field counts these three bytes as part of the data, so they are skipped
    // with the entry and after.bin is still read correctly.
    tail.insert(tail.end(), {1, 2, 3});  // ignored behind the stream's end
    Bytes shortStream = zlibStream(pattern(5000, 4));
    // With half the deflate bytes gone, no error is raised. short.bin gets a prefix of the
    // original, and unpacking goes on to after.bin.
    shortStream.resize(shortStream.size() / 2);  // cut inside the deflate data
    Bytes archive;
    appendEntry(archive, "", "tail.bin", 3000, tail);
    appendEntry(archive, "", "short.bin", 5000, shortStream);
    appendFile(archive, "", "after.bin", pattern(7));
    TZlibArchiver a;
    unpack(a, archive);
    EXPECT_EQ(readFile(path("out/tail.bin")), pattern(3000));
    const Bytes got = readFile(path("out/short.bin"));
    const Bytes full = pattern(5000, 4);
    ASSERT_LT(got.size(), full.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), full.begin()));
    EXPECT_EQ(readFile(path("out/after.bin")), pattern(7));
}

// Each damaged archive: the message, what the earlier file holds, and that nothing follows.
TEST_F(Unpack, DamagedArchivesFailWithExactMessages) {
    const Bytes good = pattern(4000);
    Bytes badData = zlibStream(pattern(6000, 5));
    // One damaged byte in the middle spoils the deflate data. A flipped last bit spoils the
    // checksum at the end, and the two replaced leading bytes make the zlib header invalid.
    badData[badData.size() / 2] ^= 0xFF;
    Bytes badAdler = zlibStream(pattern(6000, 5));
    badAdler.back() ^= 1;
    Bytes gzipLike = zlibStream(pattern(100));
    gzipLike[0] = 0x1F;
    gzipLike[1] = 0x8B;
    Bytes dict = {0x78, 0xBB, 0, 0, 0, 1};  // asks for a preset dictionary

    // In these cases the zlib errors arise after second.bin has been opened, so the file exists.
    // The read errors arise before it is opened, so it does not.
    const struct {
        const char* name;
        Bytes second;
        std::int64_t sizeField;
        const char* message;
        bool secondCreated;
    } cases[] = {
        {"damaged deflate data", badData, -1, "zlib returned: data error", true},
        {"bad Adler-32", badAdler, -1, "zlib returned: data error", true},
        {"not a zlib stream", gzipLike, -1, "zlib returned: data error", true},
        {"preset dictionary", dict, -1, "zlib returned: data error", true},
        {"data cut short", zlibStream(pattern(6000, 5)), 1 << 20, "Stream-Lesefehler", false},
        {"hostile 4 GiB size", {}, 0xFFFFFFFF, "Stream-Lesefehler", false},
    };
    // For each case first.bin is intact and second.bin is damaged. The archive and the output are
    // rebuilt from scratch, so no case sees another case's files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(path("out"));
        Bytes archive;
        appendFile(archive, "", "first.bin", good);
        appendEntry(archive, "", "second.bin", 6000, c.second, c.sizeField);
        // third.bin is added only when the size field is the true one. Otherwise an oversized
        // field would swallow its bytes as second.bin's data.
        if (c.sizeField < 0) appendFile(archive, "", "third.bin", good);
        TZlibArchiver a;
        bool completed = false;
        a.SetOnCompletedAction([&](rtl::TObject*) { completed = true; });
        try {
            unpack(a, archive);
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception& e) {
            // The message must match exactly: no path and no system reason are added to it.
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(completed);
        EXPECT_EQ(readFile(path("out/first.bin")), good);
        EXPECT_EQ(stdfs::exists(path("out/second.bin")), c.secondCreated);
        EXPECT_FALSE(stdfs::exists(path("out/third.bin")));
        if (c.secondCreated) {  // keeps the whole write blocks that came before the fault
            const Bytes got = readFile(path("out/second.bin"));
            EXPECT_LT(got.size(), 6000u);
            // The partial file is made of whole 1024-byte writes, for example 0, 1024 or 2048
            // bytes, and always stays short of 6000.
            EXPECT_EQ(got.size() % 1024, 0u);
        }
    }
}

TEST_F(Unpack, HeaderCutShortIsAReadError) {
    Bytes archive;
    appendFile(archive, "", "a.txt", pattern(10));
    // A folder length of 3 is followed by only two bytes, so the next header is cut short. That
    // raises EReadError, while a.txt has already been written in full.
    archive.insert(archive.end(), {3, 'S', 'u'});
    TZlibArchiver a;
    try {
        unpack(a, archive);
        FAIL();
    } catch (const archive::EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream-Lesefehler");
    }
    EXPECT_EQ(readFile(path("out/a.txt")), pattern(10));
}

TEST_F(Unpack, MissingArchiveIsAnOpenError) {
    TZlibArchiver a;
    bool completed = false;
    a.SetOnCompletedAction([&](rtl::TObject*) { completed = true; });
    try {
        a.DecompressFile(spath("nope.inst"), spath("out"), true, true);
        FAIL();
    } catch (const archive::EFOpenError& e) {
        const std::string msg = e.what();
        // Unlike the create message, this one does not put the path in quotes.
        const std::string head = "Datei " + rtl::toUtf8(spath("nope.inst")) +
                                 " kann nicht ge\xC3\xB6" "ffnet werden. ";
        EXPECT_EQ(msg.substr(0, head.size()), head);
        EXPECT_GT(msg.size(), head.size());  // the system's reason follows
    }
    EXPECT_FALSE(completed);
    // The open failure comes before the target folder is made, so "out" never appears.
    EXPECT_FALSE(stdfs::exists(path("out")));
}

TEST_F(Unpack, UnsafeEntryStopsBeforeCreatingAnything) {
    const struct {
        std::string folder, name;
    } hostile[] = {{"..\\", "evil.txt"}, {"C:\\", "evil.txt"}, {"\\abs\\", "evil.txt"},
                   {"", "..\\evil.txt"}, {"a\\..\\..\\", "evil.txt"}, {"", "CON"}};
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.folder + h.name);
        stdfs::remove_all(path("out"));
        Bytes archive;
        appendFile(archive, "", "ok.txt", pattern(10));
        appendFile(archive, h.folder, h.name, pattern(10));
        appendFile(archive, "", "later.txt", pattern(10));
        TZlibArchiver a;
        EXPECT_THROW(unpack(a, archive), archive::EUnsafeEntryPath);
        // The entry before the hostile one is written. Neither the refused entry nor anything
        // after it appears, inside out or above it.
        EXPECT_TRUE(stdfs::exists(path("out/ok.txt")));
        EXPECT_FALSE(stdfs::exists(path("out/later.txt")));
        EXPECT_FALSE(stdfs::exists(path("evil.txt")));
        EXPECT_FALSE(stdfs::exists(path("out/evil.txt")));
        // The refused entry is still listed as it is stored.
        std::vector<String> list;
        a.ListStoredFiles(str(path("test.inst")), list);
        // Listing does not check paths, so all three stored entries are returned.
        EXPECT_EQ(list.size(), 3u);
    }
}

TEST_F(Unpack, StopKeepsOneBlockPerFileInThisAndLaterCalls) {
    Bytes archive;
    appendFile(archive, "", "big.bin", pattern(5000));
    appendFile(archive, "", "two.bin", pattern(3000, 2));
    appendFile(archive, "", "small.bin", pattern(500, 3));
    TZlibArchiver a;
    std::vector<std::uint32_t> reported;
    // Stop is requested from every progress event. Each file then ends after its first block, yet
    // later files are still started: 5000 gives 1024, 3000 gives 1024 and 500 gives 500.
    // Completion still fires.
    a.SetOnProgress([&](rtl::TObject*, std::int32_t, std::int32_t) { a.StopDecompression(); });
    a.SetOnDecompressedFile([&](rtl::TObject*, const String&, std::uint32_t n) { reported.push_back(n); });
    bool completed = false;
    a.SetOnCompletedAction([&](rtl::TObject*) { completed = true; });
    unpack(a, archive);
    EXPECT_TRUE(completed);
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{1024, 1024, 500}));
    const Bytes big = pattern(5000);
    EXPECT_EQ(readFile(path("out/big.bin")), Bytes(big.begin(), big.begin() + 1024));
    EXPECT_EQ(readFile(path("out/small.bin")), pattern(500, 3));

    stdfs::remove_all(path("out"));
    a.SetOnProgress(nullptr);
    // Neither a new call nor removing the handler clears the stop flag, so this run also keeps one
    // block per file.
    unpack(a, archive);  // the flag stays set
    EXPECT_EQ(stdfs::file_size(path("out/big.bin")), 1024u);
    EXPECT_EQ(stdfs::file_size(path("out/two.bin")), 1024u);
}

TEST_F(Unpack, PauseHoldsUntilAnotherThreadLiftsIt) {
    Bytes archive;
    appendFile(archive, "", "a.bin", pattern(4096));
    TZlibArchiver a;
    std::atomic<int> blocks{0};
    std::atomic<bool> sawPause{false};
    a.SetOnProgress([&](rtl::TObject*, std::int32_t, std::int32_t) {
        // The pause is set inside the first progress callback, on the unpacking thread itself.
        if (++blocks == 1) a.SetDecompressionPaused(true);
    });
    std::thread lifter([&] {
        while (blocks.load() == 0) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // While paused, no further block may have been written.
        sawPause = blocks.load() == 1 && a.DecompressionPaused();
        // ... and what was reported is on disk.
        sawPause = sawPause && stdfs::file_size(path("out/a.bin")) == 1024;
        // Lifting the pause from this thread lets DecompressFile continue.
        a.SetDecompressionPaused(false);
    });
    unpack(a, archive);
    lifter.join();
    EXPECT_TRUE(sawPause);
    // The 4096 bytes make four block events plus the repeated final one, as in the first test, so
    // 5 in all.
    EXPECT_EQ(blocks.load(), 5);
    EXPECT_EQ(readFile(path("out/a.bin")), pattern(4096));
}

TEST_F(Unpack, LaterEntryReplacesEarlierOfSamePath) {
    Bytes archive;
    appendFile(archive, "D\\", "x", pattern(20, 1));
    appendFile(archive, "D\\", "x", pattern(30, 2));
    TZlibArchiver a;
    // With overwrite on, the second entry for D\x replaces the first.
    unpack(a, archive);
    EXPECT_EQ(readFile(path("out/D/x")), pattern(30, 2));
}

TEST_F(Unpack, ListingKeepsOrderAndStopsAtOversizedEntry) {
    Bytes archive;
    appendFile(archive, "", "a.txt", pattern(10));
    appendFile(archive, "Sub\\", "b.txt", pattern(10));
    // The folder is stored without a trailing backslash, yet it is listed as "Sub\\c.txt". Its
    // size field reaches far past the remaining bytes, so listing stops after this entry and
    // never.txt is not listed.
    appendEntry(archive, "Sub", "c.txt", 10, {1, 2}, 0xFFFFFFF0);
    appendFile(archive, "", "never.txt", pattern(10));
    TZlibArchiver a;
    std::vector<String> list{u"before"};
    a.ListStoredFiles(str(writeArchive(archive)), list);
    EXPECT_EQ(list, (std::vector<String>{u"before", u"a.txt", u"Sub\\b.txt", u"Sub\\c.txt"}));
}
