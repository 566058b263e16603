// The byte layout of entries and the rules for reading their paths.

#include "TestSupport.h"

using namespace testing_support;

namespace {
// Writes one header through the production writer into memory and returns exactly the bytes
// written.
Bytes headerBytes(const std::string& folder, const std::string& name, std::uint32_t orig,
                  std::uint32_t comp) {
    archive::TMemoryStream s;
    archive::writeEntryHeader(s, folder, name, orig, comp);
    return Bytes(s.Memory(), s.Memory() + s.Size());
}
}  // namespace

// These fixed byte sequences pin the layout, so any change to the writer fails here.
TEST(Format, GoldenHeaders) {
    const Bytes sub = headerBytes("sub\\", "a.txt", 1000, 0x0A0B0C0D);
    EXPECT_EQ(sub, (Bytes{0x04, 0x73, 0x75, 0x62, 0x5C, 0x05, 0x61, 0x2E, 0x74, 0x78, 0x74, 0xE8,
                          0x03, 0x00, 0x00, 0x0D, 0x0C, 0x0B, 0x0A}));
    const Bytes top = headerBytes("", "readme.txt", 70000, 5);
    EXPECT_EQ(top, (Bytes{0x00, 0x0A, 0x72, 0x65, 0x61, 0x64, 0x6D, 0x65, 0x2E, 0x74,
                          0x78, 0x74, 0x70, 0x11, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00}));
}

// Both the 300-byte folder and the 256-byte name are cut to 255. That gives 2 length bytes, 8 size
// bytes and 510 text bytes, 520 in all. h[256] is the name's length byte, which follows 1 + 255
// folder bytes.
TEST(Format, TextsAreCutTo255Bytes) {
    const Bytes h = headerBytes(std::string(300, 'f'), std::string(256, 'n'), 1, 1);
    ASSERT_EQ(h.size(), 10u + 255 + 255);
    EXPECT_EQ(h[0], 255);
    EXPECT_EQ(h[256], 255);
}

namespace {
// The entries an archive's bytes read back as, through the one entry reader.
std::vector<archive::Entry> readAll(const Bytes& bytes) {
    // Entries are collected until next reports none left; a read error propagates to the caller.
    archive::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    archive::EntryReader reader(s);
    std::vector<archive::Entry> entries;
    archive::Entry e;
    while (reader.next(e))
        entries.push_back(e);
    return entries;
}
}  // namespace

TEST(Format, ReadsHeaderBackAndFailsWhenCut) {
    // The header is 1 + 9 folder bytes + 1 + 5 name bytes + 4 + 4 = 24 bytes, so dataOffset is 24,
    // and the three bytes appended are exactly the compressed size.
    Bytes h = headerBytes("Sub\\Deep\\", "a.txt", 0xFFFFFFFF, 3);
    h.insert(h.end(), {1, 2, 3});
    const auto back = readAll(h);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].folder, u"Sub\\Deep\\");
    EXPECT_EQ(back[0].name, u"a.txt");
    EXPECT_EQ(back[0].originalSize, 0xFFFFFFFFu);
    EXPECT_EQ(back[0].compressedSize, 3u);
    EXPECT_EQ(back[0].dataOffset, 24);
    EXPECT_EQ(back[0].relativePath, u"Sub\\Deep\\a.txt");

    // Cut inside the header: the read error. Cut inside the data: the entry is read, and
    // only unpacking it fails.
    for (size_t cut = 1; cut < h.size(); ++cut) {
        const Bytes part(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(cut));
        // Cuts 1 to 23 end inside the header and must throw. Cuts 24 to 26 leave the header whole
        // with its data short.
        if (cut < 24)
            EXPECT_THROW(readAll(part), archive::EReadError) << "cut at " << cut;
        else
            EXPECT_EQ(readAll(part).size(), 1u) << "cut at " << cut;
    }
}

// Headers that straddle the reader's buffer, data passed over in the buffer and beyond it, and
// data read back at an entry found earlier.
TEST(Format, ReaderWalksEntriesAcrossItsBuffer) {
    // Sizes around the buffer size, each following a 200-byte name, put header starts and data
    // ends at many different offsets in the buffer.
    constexpr std::uint32_t kBuffer = archive::EntryReader::kBufferSize;
    const std::uint32_t sizes[] = {0,           1, kBuffer - 30, 7, kBuffer - 5, kBuffer + 20,
                                   3 * kBuffer, 2};
    Bytes bytes;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const Bytes data = pattern(sizes[i], static_cast<int>(i));
        const Bytes h = headerBytes("F" + std::to_string(i) + "\\", std::string(200, 'n'),
                                    static_cast<std::uint32_t>(i), sizes[i]);
        bytes.insert(bytes.end(), h.begin(), h.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    const auto entries = readAll(bytes);
    ASSERT_EQ(entries.size(), std::size(sizes));

    archive::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    archive::EntryReader reader(s);
    // Backwards, so that every read moves the stream.
    for (std::size_t i = std::size(sizes); i-- > 0;) {
        // originalSize was written as the index, so this also checks that the entries keep their
        // order.
        EXPECT_EQ(entries[i].originalSize, i);
        EXPECT_EQ(entries[i].compressedSize, sizes[i]);
        reader.seekData(entries[i]);
        Bytes data;
        const std::uint8_t* chunk = nullptr;
        // Chunks of at most 100000 bytes are gathered until nextChunk returns 0, and the result
        // must equal that entry's whole data.
        while (std::uint32_t n = reader.nextChunk(chunk, 100000))
            data.insert(data.end(), chunk, chunk + n);
        EXPECT_EQ(data, pattern(sizes[i], static_cast<int>(i))) << "entry " << i;
    }
}

TEST(Format, DataThatReachesPastTheEndIsSeenBeforeItIsRead) {
    // This gives an 11-byte header, 1 + 0 + 1 + 1 + 8, followed by 9 of the 10 data bytes it
    // announces: 20 bytes in all.
    Bytes bytes = headerBytes("", "a", 1, 10);
    bytes.insert(bytes.end(), 9, 0);
    archive::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    archive::EntryReader reader(s);
    archive::Entry e;
    ASSERT_TRUE(reader.next(e));
    EXPECT_FALSE(reader.dataFits());
    EXPECT_FALSE(reader.next(e));  // the listing ends after that entry
    // After the short entry, the reader ends the listing with the stream at the last byte.
    EXPECT_EQ(s.Position(), static_cast<std::int64_t>(bytes.size()));
}

TEST(Format, RelativePathRules) {
    const struct {
        std::string folder, name;
        String want;
    } cases[] = {
        {"", "a.txt", u"a.txt"},
        {"Sub\\", "b.txt", u"Sub\\b.txt"},
        {"Sub", "b.txt", u"Sub\\b.txt"},  // a cut folder gets its backslash back
        {"", "", u""},
        {"Sub\\", "", u"Sub\\"},
        {"Gr\xFC\xDF"
         "e\\",
         "\x80.txt", u"Gr\u00fc\u00dfe\\\u20ac.txt"},  // ANSI code page
        {std::string(255, 'x'), "n", String(255, u'x') + u"\\n"},
    };
    for (const auto& c : cases) {
        // A missing backslash is added after a nonempty folder. The 255-x folder thus gives a
        // 257-character path: 255 + the backslash + the name.
        const auto entries = readAll(headerBytes(c.folder, c.name, 0, 0));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].relativePath, c.want) << c.folder << "|" << c.name;
    }
}

TEST(Format, AnsiCodePageConversion) {
    EXPECT_EQ(archive::fs::toAnsi(u"Gr\u00fc\u00dfe \u20ac"),
              "Gr\xFC\xDF"
              "e \x80");
    // Characters outside the code page become "?", never a look-alike such as a "\".
    EXPECT_EQ(archive::fs::toAnsi(u"\u4e2d\uff3c\u2215"), "???");
    // Each of the two bytes maps to one character, with no "?" even for bytes that are rarely
    // used.
    EXPECT_EQ(archive::fs::fromAnsi("\x81\x9F"), u"\u0081\u0178");
}

// Entry paths that must be refused before anything of the entry is created.
TEST(Format, UnsafeEntryPathsAreRefused) {
    const struct {
        String folder, name;
    } refused[] = {
        {u"..\\", u"a.txt"},
        {u"Sub\\..\\..\\", u"a.txt"},
        {u"", u".."},
        {u"\\Windows\\", u"a.txt"},
        {u"/etc/", u"passwd"},
        {u"", u"\\a.txt"},
        {u"C:\\", u"a.txt"},
        {u"C:", u"a.txt"},
        {u"", u"a.txt:stream"},
        {u"Sub/../../", u"a.txt"},
        {u"a\\\\b\\", u"c.txt"},
        {u"", u"CON"},
        {u"", u"con.txt"},
        {u"nul\\", u"a"},
        {u"", u"COM1.log"},
        {u"", u"lpt9"},
        {u"", u"COM\u00b9"},
        {u"", u"LPT\u00b3.txt"},
        {u"", u"CONIN$"},
        {u"", u"conout$"},
        {u"", u"AUX .txt"},
        {u"", u"PRN."},
        {u"", u"a.exe."},
        {u"", u"a.exe "},
        {u"dir.\\", u"a"},
        {u"dir \\", u"a"},
        {u"...\\", u"a"},
        {u"", u"."},
        {u"", u"a<b"},
        {u"", u"a>b"},
        {u"", u"a\"b"},
        {u"", u"a|b"},
        {u"", u"a?b"},
        {u"", u"a*b"},
        {u"", String(u"a\x01"
                     "b")},
        {u"x\x1f\\", u"a"},
        {u"", String(1, u'\0')},
    };
    // Each row must throw EUnsafeEntryPath; the message shows the row as UTF-8.
    for (const auto& c : refused)
        EXPECT_THROW(archive::checkEntryPath(c.folder, c.name), archive::EUnsafeEntryPath)
            << rtl::toUtf8(c.folder) << "|" << rtl::toUtf8(c.name);

    // Names that only resemble device names, such as COM10, CONSOLE or LPT, and names that merely
    // contain dots, such as "..a", are allowed.
    const struct {
        String folder, name;
    } allowed[] = {
        {u"", u"a.txt"},     {u"Sub\\Deep\\", u"a.txt"}, {u"Sub", u"a.txt"}, {u"", u""},
        {u"..a\\", u"b..c"}, {u"", u".hidden"},          {u"", u"CONSOLE"},  {u"", u"COM10"},
        {u"", u"LPT"},       {u"", u"nul_file"},         {u"Sub\\", u""},    {u"", u"\u00e4.txt"},
    };
    for (const auto& c : allowed)
        EXPECT_NO_THROW(archive::checkEntryPath(c.folder, c.name))
            << rtl::toUtf8(c.folder) << "|" << rtl::toUtf8(c.name);
}
