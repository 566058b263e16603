// The byte streams and the file sharing rules beneath them.

#include "TestSupport.h"
#include "SharingHelper.h"

using namespace testing_support;
namespace afs = archive::fs;

// Adds nothing to ScratchTest. Each test gets its own emptied folder, reached through path and
// spath.
class Streams : public ScratchTest {};

TEST_F(Streams, MemoryStreamReadsWritesAndSeeks) {
    archive::TMemoryStream s;
    s.WriteBuffer("hello", 5);
    // Five bytes are written, and then the next write goes at offset 8. Positions 5 to 7 form the
    // gap, and the size becomes 9.
    s.Seek(8, archive::TSeekOrigin::soBeginning);
    s.WriteBuffer("!", 1);  // the gap reads as zeros
    EXPECT_EQ(s.Size(), 9);
    s.SetPosition(0);
    char buf[16] = {};
    // A request for 16 bytes returns only the 9 that exist.
    EXPECT_EQ(s.Read(buf, 16), 9);
    EXPECT_EQ(std::string(buf, 9), std::string("hello\0\0\0!", 9));
    s.SetPosition(7);
    // Only two bytes remain after position 7. ReadBuffer needs all 3 and throws, where Read would
    // have returned a short count.
    EXPECT_THROW(s.ReadBuffer(buf, 3), archive::EReadError);
    EXPECT_THROW(s.SetSize(archive::TMemoryStream::kMaxSize + 1), archive::EOutOfMemory);
}

TEST_F(Streams, FileStreamErrorsCarryTheirTexts) {
    try {
        // The folder "missing" is never made, so opening and creating this path both fail.
        archive::TFileStream f(spath("missing/x.bin"), archive::TFileMode::OpenRead);
        FAIL();
    } catch (const archive::EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("kann nicht ge\xC3\xB6" "ffnet werden. "), std::string::npos);
    }
    try {
        archive::TFileStream f(spath("missing/x.bin"), archive::TFileMode::Create);
        FAIL();
    } catch (const archive::EFCreateError& e) {
        // The create message starts with the quoted path in UTF-8. Only that prefix is compared,
        // so whatever text follows it may vary.
        const std::string want = "Datei \"" + rtl::toUtf8(spath("missing/x.bin")) + "\" kann nicht erstellt werden. ";
        EXPECT_EQ(std::string(e.what()).substr(0, want.size()), want);
    }
}

TEST_F(Streams, SharingModes) {
    writeFile(path("f.bin"), pattern(100));
    {
        HeldForWriting writer(path("f.bin"));
        // While the writer holds the file, a reader that shares only reading is refused, but one
        // that also shares writing is let in.
        EXPECT_THROW(afs::File::openRead(spath("f.bin"), afs::Share::Read), afs::FileError);
        EXPECT_NO_THROW(afs::File::openRead(spath("f.bin"), afs::Share::ReadWrite));
        // A file someone holds cannot be created over, and keeps its content.
        EXPECT_THROW(afs::File::create(spath("f.bin")), afs::FileError);
    }
    // The refused create left the content untouched, so the file still holds the 100-byte pattern.
    EXPECT_EQ(readFile(path("f.bin")), pattern(100));
    {
        // Our reader keeps our writers out but lets other readers in.
        afs::File reader = afs::File::openRead(spath("f.bin"), afs::Share::Read);
        EXPECT_NO_THROW(afs::File::openRead(spath("f.bin"), afs::Share::Read));
        EXPECT_THROW(afs::File::create(spath("f.bin")), afs::FileError);
    }
    {
        afs::File writer = afs::File::create(spath("f.bin"));
        // A file opened by create refuses even a reader that shares reading.
        EXPECT_THROW(afs::File::openRead(spath("f.bin"), afs::Share::Read), afs::FileError);
    }
}

TEST_F(Streams, FolderHelpers) {
    const String deep = spath("a/b/c");
    EXPECT_TRUE(afs::forceDirectories(deep));
    EXPECT_TRUE(afs::directoryExists(deep));
    EXPECT_FALSE(afs::fileExists(deep));
    writeFile(path("a/f"), {'x'});
    EXPECT_TRUE(afs::fileExists(spath("a/f")));
    // When a file occupies one of the path's components, forceDirectories returns false instead of
    // throwing.
    EXPECT_FALSE(afs::forceDirectories(spath("a/f/sub")));  // a file stands in the way
    // An empty path stays empty and does not become a lone delimiter.
    EXPECT_EQ(afs::includeTrailingDelimiter(u""), u"");
    EXPECT_EQ(afs::includeTrailingDelimiter(deep).back(), afs::kPathDelimiter);
    EXPECT_TRUE(afs::deleteFile(spath("a/f")));
    // The file is already gone, so the second delete returns false.
    EXPECT_FALSE(afs::deleteFile(spath("a/f")));
}
