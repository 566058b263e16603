// The byte layout of entries and the rules for reading their paths.

#include "TestSupport.h"

using namespace testing_support;
using archive::EntryHeader;

namespace {
Bytes headerBytes(const std::string& folder, const std::string& name, std::uint32_t orig,
                  std::uint32_t comp) {
    archive::TMemoryStream s;
    archive::writeEntryHeader(s, folder, name, orig, comp);
    return Bytes(s.Memory(), s.Memory() + s.Size());
}
}  // namespace

TEST(Format, GoldenHeaders) {
    const Bytes sub = headerBytes("sub\\", "a.txt", 1000, 0x0A0B0C0D);
    EXPECT_EQ(sub, (Bytes{0x04, 0x73, 0x75, 0x62, 0x5C, 0x05, 0x61, 0x2E, 0x74, 0x78, 0x74, 0xE8,
                          0x03, 0x00, 0x00, 0x0D, 0x0C, 0x0B, 0x0A}));
    const Bytes top = headerBytes("", "readme.txt", 70000, 5);
    EXPECT_EQ(top, (Bytes{0x00, 0x0A, 0x72, 0x65, 0x61, 0x64, 0x6D, 0x65, 0x2E, 0x74, 0x78, 0x74,
                          0x70, 0x11, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00}));
}

TEST(Format, TextsAreCutTo255Bytes) {
    const Bytes h = headerBytes(std::string(300, 'f'), std::string(256, 'n'), 1, 1);
    ASSERT_EQ(h.size(), 10u + 255 + 255);
    EXPECT_EQ(h[0], 255);
    EXPECT_EQ(h[256], 255);
}

TEST(Format, ReadsHeaderBackAndFailsWhenCut) {
    const Bytes h = headerBytes("Sub\\Deep\\", "a.txt", 0xFFFFFFFF, 7);
    archive::TMemoryStream s;
    s.WriteBuffer(h.data(), h.size());
    s.SetPosition(0);
    const EntryHeader back = archive::readEntryHeader(s);
    EXPECT_EQ(back.folder, "Sub\\Deep\\");
    EXPECT_EQ(back.name, "a.txt");
    EXPECT_EQ(back.originalSize, 0xFFFFFFFFu);
    EXPECT_EQ(back.compressedSize, 7u);
    EXPECT_EQ(archive::relativePath(back), u"Sub\\Deep\\a.txt");

    for (size_t cut = 0; cut < h.size(); ++cut) {
        archive::TMemoryStream part;
        part.WriteBuffer(h.data(), static_cast<std::int64_t>(cut));
        part.SetPosition(0);
        EXPECT_THROW(archive::readEntryHeader(part), archive::EReadError) << "cut at " << cut;
    }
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
        {"Gr\xFC\xDF" "e\\", "\x80.txt", u"Gr\u00fc\u00dfe\\\u20ac.txt"},  // ANSI code page
    };
    for (const auto& c : cases) {
        EntryHeader h;
        h.folder = c.folder;
        h.name = c.name;
        EXPECT_EQ(archive::relativePath(h), c.want) << c.folder << "|" << c.name;
    }
    EntryHeader longFolder;
    longFolder.folder = std::string(255, 'x');
    longFolder.name = "n";
    EXPECT_EQ(archive::relativePath(longFolder), String(255, u'x') + u"\\n");
}

TEST(Format, AnsiCodePageConversion) {
    EXPECT_EQ(archive::fs::toAnsi(u"Gr\u00fc\u00dfe \u20ac"), "Gr\xFC\xDF" "e \x80");
    // Characters outside the code page become "?", never a look-alike such as a "\".
    EXPECT_EQ(archive::fs::toAnsi(u"\u4e2d\uff3c\u2215"), "???");
    EXPECT_EQ(archive::fs::fromAnsi("\x81\x9F"), u"\u0081\u0178");
}

// Entry paths that must be refused before anything of the entry is created.
TEST(Format, UnsafeEntryPathsAreRefused) {
    const struct {
        String folder, name;
    } refused[] = {
        {u"..\\", u"a.txt"},          {u"Sub\\..\\..\\", u"a.txt"},  {u"", u".."},
        {u"\\Windows\\", u"a.txt"},   {u"/etc/", u"passwd"},         {u"", u"\\a.txt"},
        {u"C:\\", u"a.txt"},          {u"C:", u"a.txt"},             {u"", u"a.txt:stream"},
        {u"Sub/../../", u"a.txt"},    {u"a\\\\b\\", u"c.txt"},       {u"", u"CON"},
        {u"", u"con.txt"},            {u"nul\\", u"a"},              {u"", u"COM1.log"},
        {u"", u"lpt9"},               {u"", u"COM\u00b9"},           {u"", u"LPT\u00b3.txt"},
        {u"", u"CONIN$"},             {u"", u"conout$"},             {u"", u"AUX .txt"},
        {u"", u"PRN."},               {u"", u"a.exe."},              {u"", u"a.exe "},
        {u"dir.\\", u"a"},            {u"dir \\", u"a"},             {u"...\\", u"a"},
        {u"", u"."},                  {u"", u"a<b"},                 {u"", u"a>b"},
        {u"", u"a\"b"},               {u"", u"a|b"},                 {u"", u"a?b"},
        {u"", u"a*b"},                {u"", String(u"a\x01" "b")},   {u"x\x1f\\", u"a"},
        {u"", String(1, u'\0')},
    };
    for (const auto& c : refused)
        EXPECT_THROW(archive::checkEntryPath(c.folder, c.name), archive::EUnsafeEntryPath)
            << rtl::toUtf8(c.folder) << "|" << rtl::toUtf8(c.name);

    const struct {
        String folder, name;
    } allowed[] = {
        {u"", u"a.txt"},     {u"Sub\\Deep\\", u"a.txt"}, {u"Sub", u"a.txt"},   {u"", u""},
        {u"..a\\", u"b..c"}, {u"", u".hidden"},          {u"", u"CONSOLE"},    {u"", u"COM10"},
        {u"", u"LPT"},       {u"", u"nul_file"},         {u"Sub\\", u""},      {u"", u"\u00e4.txt"},
    };
    for (const auto& c : allowed)
        EXPECT_NO_THROW(archive::checkEntryPath(c.folder, c.name))
            << rtl::toUtf8(c.folder) << "|" << rtl::toUtf8(c.name);
}
