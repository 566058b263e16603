// Packing: entry layout and order, events, settings, stop, sharing, and round trips.

#include <algorithm>

#include "TestSupport.h"
#include "SharingHelper.h"

using namespace testing_support;
using archive::TZlibArchiver;

namespace {

struct Header {
    std::string folder, name;  // as stored, in the 8-bit code page
    std::uint32_t originalSize = 0;
    std::uint32_t compressedSize = 0;
    String relativePath;
};

struct Entry {
    Header header;
    Bytes data;
};

// Copies the bytes into a memory stream and rewinds it to 0 so the reader starts at the first
// entry. Each entry's data is drained in chunks of at most 65536 bytes until nextChunk returns 0,
// and names are turned back into the 8-bit form they are stored in.
std::vector<Entry> parse(const Bytes& bytes) {
    archive::TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    s.SetPosition(0);
    archive::EntryReader reader(s);
    std::vector<Entry> entries;
    archive::Entry read;
    while (reader.next(read)) {
        Entry e{{archive::fs::toAnsi(read.folder), archive::fs::toAnsi(read.name),
                 read.originalSize, read.compressedSize, read.relativePath},
                {}};
        const std::uint8_t* chunk = nullptr;
        while (std::uint32_t n = reader.nextChunk(chunk, 65536))
            e.data.insert(e.data.end(), chunk, chunk + n);
        entries.push_back(e);
    }
    return entries;
}

// `size` must be the exact inflated length: the buffer is sized to it, so a larger result fails
// the Z_OK check. `n` then carries the real length, which trims the output.
Bytes inflateAll(const Bytes& z, size_t size) {
    Bytes out(size);
    uLongf n = static_cast<uLongf>(size);
    EXPECT_EQ(uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
    out.resize(n);
    return out;
}

// Copies all Size() bytes from Memory() without moving the stream's position, so the stream can
// still be read afterwards.
Bytes toBytes(archive::TMemoryStream& s) {
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

// Each test builds its tree under "src" in the scratch folder and parses the archive held in
// memory.
class Pack : public ScratchTest {
  protected:
    // The small tree: a.txt (2500), e.txt (empty), Empty/, Sub/b.txt (1 byte).
    void makeTree() {
        writeFile(path("src/a.txt"), pattern(2500));
        writeFile(path("src/e.txt"), {});
        stdfs::create_directories(path("src/Empty"));
        writeFile(path("src/Sub/b.txt"), {'b'});
    }
    // CompressDirectory must hand back the stream already rewound to 0, or parse would start
    // mid-archive.
    std::vector<Entry> packTree(TZlibArchiver& a, bool recursive = true) {
        auto stream = a.CompressDirectory(spath("src"), recursive);
        EXPECT_EQ(stream->Position(), 0);
        return parse(toBytes(*stream));
    }
    // Matches on the bare name only, so two entries with one name in different folders cannot be
    // told apart here; gives nullptr when none matches.
    static const Entry* find(const std::vector<Entry>& es, const std::string& name) {
        for (const auto& e : es)
            if (e.header.name == name) return &e;
        return nullptr;
    }
};

}  // namespace

TEST_F(Pack, StoresNonEmptyFilesWithFoldersAndSizes) {
    makeTree();
    TZlibArchiver a;
    const auto entries = packTree(a);
    // e.txt is empty and Empty/ holds nothing, so only a.txt and Sub/b.txt become entries.
    ASSERT_EQ(entries.size(), 2u);
    const Entry* top = find(entries, "a.txt");
    const Entry* sub = find(entries, "b.txt");
    ASSERT_TRUE(top && sub);
    EXPECT_EQ(top->header.folder, "");
    EXPECT_EQ(top->header.originalSize, 2500u);
    EXPECT_EQ(sub->header.folder, "Sub\\");
    EXPECT_EQ(sub->header.originalSize, 1u);
    // The data is a plain zlib stream: 0x78 0x9C is the header at the default level.
    EXPECT_EQ(top->data[0], 0x78);
    EXPECT_EQ(top->data[1], 0x9C);
    EXPECT_EQ(inflateAll(top->data, 2500), pattern(2500));
    EXPECT_EQ(inflateAll(sub->data, 1), Bytes{'b'});
}

TEST_F(Pack, EventsPerFileInOrder) {
    makeTree();
    writeFile(path("src/k.bin"), pattern(1024));
    TZlibArchiver a;
    std::vector<std::string> events;
    a.SetOnCompressingFile(
        [&](rtl::TObject*, const String& f) { events.push_back("begin " + rtl::toUtf8(f)); });
    a.SetOnProgress([&](rtl::TObject*, std::int32_t p, std::int32_t t) {
        events.push_back(std::to_string(p) + "/" + std::to_string(t));
    });
    a.SetOnCompressedFile(
        [&](rtl::TObject*, const String& f) { events.push_back("end " + rtl::toUtf8(f)); });
    packTree(a);
    auto block = [&](const std::string& rel) {
        return std::find(events.begin(), events.end(),
                         "begin " + rtl::toUtf8(native(spath("src") + archive::fs::kPathDelimiter +
                                                       rtl::fromUtf8(rel))));
    };
    auto a0 = block("a.txt");
    ASSERT_NE(a0, events.end());
    // Progress comes per 1024-byte block, then once more at the end: 2500 bytes give 1024, 2048
    // and 2500, then 2500 again, and last the end event with the same path that follows "begin "
    // (6 characters).
    EXPECT_EQ(std::vector<std::string>(a0 + 1, a0 + 6),
              (std::vector<std::string>{"1024/2500", "2048/2500", "2500/2500", "2500/2500",
                                        "end " + a0->substr(6)}));
    auto b0 = block("Sub\\b.txt");
    ASSERT_NE(b0, events.end());
    EXPECT_EQ(std::vector<std::string>(b0 + 1, b0 + 3), (std::vector<std::string>{"1/1", "1/1"}));
    auto k0 = block("k.bin");
    ASSERT_NE(k0, events.end());
    EXPECT_EQ(std::vector<std::string>(k0 + 1, k0 + 3),
              (std::vector<std::string>{"1024/1024", "1024/1024"}));
    // Begin and end for three files (6), four progress reports for a.txt, two for b.txt and two
    // for k.bin make 14.
    EXPECT_EQ(events.size(), 3u * 2 + 4 + 2 + 2);  // e.txt raises nothing
}

TEST_F(Pack, SettingsChangeWhatIsStored) {
    makeTree();
    writeFile(path("src/Other/b.txt"), {'c'});
    TZlibArchiver flat;
    // Without stored paths, all three files land with an empty folder, even the two named b.txt.
    flat.SetStorePaths(false);
    const auto flatEntries = packTree(flat);
    EXPECT_EQ(flatEntries.size(), 3u);
    for (const auto& e : flatEntries)
        EXPECT_EQ(e.header.folder, "");

    TZlibArchiver top;
    // Not recursive: Sub and Other are left out, and e.txt is empty, so only a.txt remains.
    const auto topEntries = packTree(top, /*recursive=*/false);
    ASSERT_EQ(topEntries.size(), 1u);
    EXPECT_EQ(topEntries[0].header.name, "a.txt");
}

TEST_F(Pack, LevelsGiveTheirZlibHeaders) {
    writeFile(path("src/a.txt"), pattern(5000));
    const struct {
        int level;
        std::uint8_t second;
    } cases[] = {{-1, 0x9C}, {0, 0x01}, {1, 0x01}, {2, 0x5E},
                 {5, 0x5E},  {6, 0x9C}, {7, 0xDA}, {9, 0xDA}};
    for (const auto& c : cases) {
        TZlibArchiver a;
        a.SetCompressionLevel(c.level);
        const auto entries = packTree(a);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].data[0], 0x78) << c.level;
        EXPECT_EQ(entries[0].data[1], c.second) << c.level;
        EXPECT_EQ(inflateAll(entries[0].data, 5000), pattern(5000)) << c.level;
    }
}

TEST_F(Pack, InvalidLevelFailsAndLeavesNoArchive) {
    writeFile(path("src/a.txt"), pattern(10));
    writeFile(path("old.inst"), {'o', 'l', 'd'});
    TZlibArchiver a;
    // Level 10 is outside zlib's 0 to 9, so zlib rejects it.
    a.SetCompressionLevel(10);
    try {
        a.CompressDirectory(spath("src"), true, spath("old.inst"));
        FAIL();
    } catch (const archive::ECompressionError& e) {
        EXPECT_STREQ(e.what(), "zlib returned: Stream error");
    }
    // The failed run also removes the archive file that existed before.
    EXPECT_FALSE(stdfs::exists(path("old.inst")));
}

TEST_F(Pack, MissingFolderGivesEmptyArchiveFile) {
    TZlibArchiver a;
    // A source folder that does not exist raises nothing and still writes a zero-length archive
    // file.
    a.CompressDirectory(spath("nothing-here"), true, spath("out.inst"));
    ASSERT_TRUE(stdfs::exists(path("out.inst")));
    EXPECT_EQ(stdfs::file_size(path("out.inst")), 0u);
}

TEST_F(Pack, ArchiveInsidePackedFolderIsNotPackedIntoItself) {
    writeFile(path("src/a.txt"), pattern(100));
    // The archive path already exists inside the source with 4000 bytes, and it must still not be
    // stored in itself.
    writeFile(path("src/self.inst"), pattern(4000, 9));
    TZlibArchiver a;
    a.CompressDirectory(spath("src"), true, spath("src/self.inst"));
    const auto entries = parse(readFile(path("src/self.inst")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].header.name, "a.txt");
}

TEST_F(Pack, StopKeepsFirstBlockOfEveryLaterFile) {
    writeFile(path("src/big.bin"), pattern(5000));
    writeFile(path("src/Sub/two.bin"), pattern(3000, 2));
    TZlibArchiver a;
    // Stopping at the very first progress report still leaves one 1024-byte block in the entry of
    // each file, started or not.
    a.SetOnProgress([&](rtl::TObject*, std::int32_t, std::int32_t) { a.StopCompression(); });
    a.CompressDirectory(spath("src"), true, spath("out.inst"));
    const auto entries = parse(readFile(path("out.inst")));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        const Bytes full = e.header.name == "big.bin" ? pattern(5000) : pattern(3000, 2);
        EXPECT_EQ(e.header.originalSize, full.size());  // the full size stays recorded
        // Each stored stream inflates to exactly the first 1024 bytes of the file.
        EXPECT_EQ(inflateAll(e.data, 1024), Bytes(full.begin(), full.begin() + 1024));
    }
}

TEST_F(Pack, FileHeldOpenForWritingIsSkippedUnlessIgnoreExclusive) {
    writeFile(path("src/a.txt"), pattern(100));
    writeFile(path("src/busy.txt"), pattern(200));
    // While `held` lives, busy.txt is open for writing as another program would hold it.
    HeldForWriting held(path("src/busy.txt"));

    static std::vector<std::string> skipped;  // the skip event is a plain callback
    skipped.clear();
    TZlibArchiver a;
    a.SetOnFileSkip([](rtl::TObject*, const String& f, const String& type, const String& msg) {
        skipped.push_back(rtl::toUtf8(f) + "|" + rtl::toUtf8(type) + "|" + rtl::toUtf8(msg));
    });
    const auto entries = packTree(a);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].header.name, "a.txt");
    ASSERT_EQ(skipped.size(), 1u);
    const std::string busy =
        rtl::toUtf8(native(spath("src") + archive::fs::kPathDelimiter + u"busy.txt"));
    // The skip text starts with the full path, the error type EFOpenError and the message's first
    // word.
    EXPECT_EQ(skipped[0].rfind(busy + "|EFOpenError|Datei ", 0), 0u) << skipped[0];

    TZlibArchiver lenient;
    lenient.SetIgnoreExclusive(true);
    // With IgnoreExclusive set, the held file is read anyway and both files are stored.
    EXPECT_EQ(packTree(lenient).size(), 2u);
}

TEST_F(Pack, OpenErrorInsideAHandlerSkipsOnlyThatFile) {
    writeFile(path("src/a.txt"), pattern(3000));
    writeFile(path("src/b.txt"), pattern(3000, 2));
    TZlibArchiver a;
    a.SetOnCompressedFile([](rtl::TObject*, const String& f) {
        // An EFOpenError thrown from the handler after a.txt drops only a.txt; packing goes on
        // with b.txt.
        if (f.ends_with(u"a.txt")) throw archive::EFOpenError(f, u"gone");
    });
    const auto entries = packTree(a);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].header.name, "b.txt");
}

TEST_F(Pack, LongNamesAreCutAndUnrepresentableCharactersBecomeQuestionMarks) {
    TZlibArchiver a;
#ifndef _WIN32  // a folder chain of over 255 bytes is beyond MAX_PATH on Windows
    const std::string longDir(200, 'd');
    writeFile(path("src/" + longDir + "/" + std::string(100, 'e') + "/f.txt"), {'x'});
    const auto entries = packTree(a);
    ASSERT_EQ(entries.size(), 1u);
    // The stored folder is cut at 255 bytes, here in the middle of the 'e' part, and the cut can
    // take its trailing backslash.
    EXPECT_EQ(entries[0].header.folder,
              (longDir + "\\" + std::string(100, 'e') + "\\").substr(0, 255));
    // Read back, the cut folder gets a backslash again.
    EXPECT_EQ(entries[0].header.relativePath,
              rtl::fromUtf8((longDir + "\\" + std::string(100, 'e')).substr(0, 255) + "\\f.txt"));
    stdfs::remove_all(path("src"));
#endif
    // The Chinese character has no form in the 8-bit code page and becomes '?', while é keeps its
    // single byte 0xE9.
    writeFile(path("src") / stdfs::path(u8"\u4e2d\u00e9.txt"), {'y'});
    const auto named = packTree(a);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].header.name, "?\xE9.txt");
}

TEST_F(Pack, RoundTripThroughFileAndStream) {
    // The files span several sizes, a two-level folder chain and a dot name, so all of them are
    // checked after the round trip.
    writeFile(path("src/a.txt"), pattern(70000));
    writeFile(path("src/Sub/Deep/b.bin"), pattern(1, 2));
    writeFile(path("src/Sub/c.bin"), pattern(300000, 3));
    writeFile(path("src/.hidden"), pattern(10, 4));
    TZlibArchiver a;
    a.CompressDirectory(spath("src"), true, spath("out.inst"));
    TZlibArchiver b;
    b.DecompressFile(spath("out.inst"), spath("dst"), true, true);
    for (const char* rel : {"a.txt", "Sub/Deep/b.bin", "Sub/c.bin", ".hidden"})
        EXPECT_EQ(readFile(path("dst") / rel), readFile(path("src") / rel)) << rel;

    auto stream = a.CompressDirectory(spath("src"), true);
    // Packing the same tree twice gives the same bytes, so the stream must equal the file written
    // before.
    EXPECT_EQ(toBytes(*stream), readFile(path("out.inst")));  // deterministic
    TZlibArchiver c;
    // The stream toBytes read is still at its start, so it can be unpacked directly.
    c.DecompressStream(*stream, spath("dst2"), true, true);
    EXPECT_EQ(readFile(path("dst2/Sub/c.bin")), pattern(300000, 3));
}
