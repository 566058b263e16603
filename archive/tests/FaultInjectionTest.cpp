// Faults while unpacking: a full disk, a target file that cannot be created, an archive that
// another process writes, a cut or damaged archive. Each must fail with its own error, keep
// every file unpacked before it complete, create nothing after it, and leave nothing behind
// (no handle, no lock) that keeps a second run over a good archive from succeeding. Both
// unpackers face the same cases: the component and the tool's pipelined one.

#include <functional>

#include "OtherProcess.h"
#include "TestSupport.h"

using namespace testing_support;
using archive::TZlibArchiver;

namespace {

class Faults : public ScratchTest, public ::testing::WithParamInterface<Unpacker> {
  protected:
    // first.txt, then Sub/big.bin (larger than the component's write buffer, so that it is
    // written in several pieces), then third.txt.
    void SetUp() override {
        ScratchTest::SetUp();
        appendFile(good_, "", "first.txt", first_);
        appendFile(good_, "Sub\\", "big.bin", big_);
        appendFile(good_, "", "third.txt", third_);
        stdfs::create_directories(path("out/Sub"));
    }
    void TearDown() override {
        removeTree(root_);  // with whatever a test planted
        ScratchTest::TearDown();
    }

    // Runs `action` and gives the message of the error of kind E that it raises; any other
    // outcome is a failure of the test.
    template <class E>
    std::string errorOf(const std::function<void()>& action) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const E& e) {
            return e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another error: " << e.what();
        }
        return {};
    }

    // Unpacks into out/ with the unpacker under test; true when the component reported the
    // run complete (the tool has no such event and always says true).
    bool unpack(const stdfs::path& file) {
        if (GetParam() == Unpacker::Tool) {
            archive::extractArchive(str(file), spath("out"), {});
            return true;
        }
        bool completed = false;
        a_.SetOnCompletedAction([&](rtl::TObject*) { completed = true; });
        a_.DecompressFile(str(file), spath("out"), true, true);
        return completed;
    }

    std::string unpackError(const Bytes& bytes) {
        const stdfs::path file = writeArchive(bytes);
        return errorOf<rtl::Exception>([&] { unpack(file); });
    }

    // The first file is complete and nothing after the faulty entry exists.
    void expectEarlierFilesOnly() {
        EXPECT_EQ(readFile(path("out/first.txt")), first_);
        EXPECT_FALSE(stdfs::exists(path("out/third.txt")));
    }

    // The same unpacker unpacks the good archive into the same folder, replacing all.
    void expectSecondRunSucceeds() {
        EXPECT_TRUE(unpack(writeArchive(good_, "good.inst")));
        EXPECT_EQ(readFile(path("out/first.txt")), first_);
        EXPECT_EQ(readFile(path("out/Sub/big.bin")), big_);
        EXPECT_EQ(readFile(path("out/third.txt")), third_);
    }

    // "Datei "<target>" kann nicht erstellt werden. <the system's reason>"
    void expectCreationError(const std::string& message, const std::string& rel) {
        const std::string head =
            "Datei \"" +
            rtl::toUtf8(native(spath("out") + archive::fs::kPathDelimiter + rtl::fromUtf8(rel))) +
            "\" kann nicht erstellt werden. ";
        EXPECT_EQ(message.substr(0, head.size()), head);
        EXPECT_GT(message.size(), head.size()) << "no reason given";
    }

    const Bytes first_ = pattern(3000, 1);
    const Bytes big_ = pattern(200000, 2);
    const Bytes third_ = pattern(500, 3);
    Bytes good_;
    TZlibArchiver a_;
};

}  // namespace

TEST_P(Faults, DiskFullGivesWriteErrorAndKeepsEarlierFiles) {
    {
        // The whole target on a disk that holds first.txt but not a third of Sub/big.bin (a disk
        // mounted at Sub alone would be a mount point leading out of the target for Wine).
        FullDisk disk(path("out"), 64 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << "no small file system can be mounted here (needs root)";
        EXPECT_EQ(unpackError(good_), "Stream-Schreibfehler");
        expectEarlierFilesOnly();
    }
    expectSecondRunSucceeds();
}

TEST_P(Faults, ReadOnlyTargetGivesCreationError) {
    writeFile(path("out/Sub/big.bin"), {'o', 'l', 'd'});
    makeReadOnly(path("out/Sub/big.bin"));
    {
        ReadOnlyIsEnforced enforced;
        if (!enforced.effective(path("out/Sub/big.bin"))) {
            makeWritable(path("out/Sub/big.bin"));
            GTEST_SKIP() << "this user may write read-only files here (root under Wine)";
        }
        expectCreationError(unpackError(good_), "Sub\\big.bin");
    }
    expectEarlierFilesOnly();
    EXPECT_EQ(readFile(path("out/Sub/big.bin")), (Bytes{'o', 'l', 'd'}));

    makeWritable(path("out/Sub/big.bin"));
    expectSecondRunSucceeds();
}

TEST_P(Faults, FileHeldByAnotherProcessGivesCreationError) {
    writeFile(path("out/Sub/big.bin"), {'o', 'l', 'd'});
    {
        HeldByOtherProcess other(path("out/Sub/big.bin"), HeldByOtherProcess::Hold::Exclusively);
        ASSERT_TRUE(other.holding());
        expectCreationError(unpackError(good_), "Sub\\big.bin");
    }
    expectEarlierFilesOnly();
    EXPECT_EQ(readFile(path("out/Sub/big.bin")), (Bytes{'o', 'l', 'd'}));

    expectSecondRunSucceeds();
}

TEST_P(Faults, ArchiveWrittenByAnotherProcessCannotBeOpened) {
    const stdfs::path archiveFile = writeArchive(good_, "good.inst");
    stdfs::remove_all(path("out"));
    bool completed = false;
    {
        HeldByOtherProcess other(archiveFile, HeldByOtherProcess::Hold::Writing);
        ASSERT_TRUE(other.holding());
        const std::string head = "Datei " + rtl::toUtf8(str(archiveFile)) +
                                 " kann nicht ge\xC3\xB6"
                                 "ffnet werden. ";
        const std::string unpacking =
            errorOf<archive::EFOpenError>([&] { completed = unpack(archiveFile); });
        EXPECT_EQ(unpacking.substr(0, head.size()), head);
        EXPECT_GT(unpacking.size(), head.size()) << "no reason given";
        std::vector<String> list;
        const std::string listing =
            errorOf<archive::EFOpenError>([&] { a_.ListStoredFiles(str(archiveFile), list); });
        EXPECT_EQ(listing, unpacking);
        EXPECT_TRUE(list.empty());
    }
    EXPECT_FALSE(completed);
    EXPECT_FALSE(stdfs::exists(path("out")));

    expectSecondRunSucceeds();
}

// A cut or damaged second entry, each followed by the second run.
TEST_P(Faults, CutOrDamagedArchiveKeepsEarlierFilesAndCreatesNothingAfter) {
    Bytes firstOnly;
    appendFile(firstOnly, "", "first.txt", first_);
    Bytes damagedStream = zlibStream(big_);
    damagedStream[damagedStream.size() / 2] ^= 0x55;
    Bytes damaged = firstOnly;
    appendEntry(damaged, "Sub\\", "big.bin", static_cast<std::uint32_t>(big_.size()),
                damagedStream);
    appendFile(damaged, "", "third.txt", third_);

    const struct {
        const char* name;
        Bytes archive;
        const char* message;
        bool secondCreated;
    } rows[] = {
        {"cut inside the second header", Bytes(good_.begin(), good_.begin() + firstOnly.size() + 6),
         "Stream-Lesefehler", false},
        {"cut inside the second data", Bytes(good_.begin(), good_.end() - 600), "Stream-Lesefehler",
         false},
        {"damaged second entry", damaged, "zlib returned: data error", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        stdfs::remove_all(path("out"));
        EXPECT_EQ(unpackError(row.archive), row.message);
        expectEarlierFilesOnly();
        ASSERT_EQ(stdfs::exists(path("out/Sub/big.bin")), row.secondCreated);
        // It keeps the write blocks inflated before the damage showed (inflate may give some
        // wrong bytes before it notices), never a whole file.
        if (row.secondCreated) {
            const auto size = stdfs::file_size(path("out/Sub/big.bin"));
            EXPECT_LT(size, big_.size());
            EXPECT_EQ(size % TZlibArchiver::kBlockSize, 0u);
        }
        expectSecondRunSucceeds();
    }
}

INSTANTIATE_TEST_SUITE_P(BothUnpackers, Faults,
                         ::testing::Values(Unpacker::Component, Unpacker::Tool),
                         [](const auto& info) { return nameOf(info.param); });
