// What another user plants in the target folder besides links: a hard link to a file elsewhere,
// a named pipe or a device at a file's name, a folder swapped for a link while we unpack, and a
// target folder whose path is too long for the system. Each attack runs against both unpackers
// (the component and the tool's pipelined one), and nothing outside the target may change.

#include <cstdio>
#include <functional>
#include <map>

#include "OtherProcess.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// Every file below `root` with its content; links are listed, not followed.
std::map<std::string, Bytes> contents(const stdfs::path& root) {
    std::map<std::string, Bytes> out;
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::end(it); ++it) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink()) {
            out[name] = {'@'};
            it.disable_recursion_pending();
        } else {
            out[name] = it->is_regular_file() ? readFile(it->path()) : Bytes{'/'};
        }
    }
    return out;
}

class Planted : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        fresh();
    }
    void TearDown() override {
        removeTree(root_);  // with whatever a test planted
        ScratchTest::TearDown();
    }
    // The target "out" and beside it "outside" with a file the attacks aim at.
    void fresh() {
        removeTree(path("out"));
        removeTree(path("outside"));
        writeFile(path("outside/h.txt"), original_);
        stdfs::create_directories(path("out/Sub"));
    }

    const Bytes original_ = {'O', 'R', 'I', 'G', 'I', 'N', 'A', 'L'};
};

}  // namespace

// One row per thing planted at the name of the second entry, Sub\h.txt.
TEST_F(Planted, HardLinksAreReplacedPipesAndDevicesRefused) {
    const struct {
        const char* name;
        std::function<bool(const stdfs::path& at)> plant;
        bool refused;  // with the creation error; else replaced by the entry's file
    } rows[] = {
        {"hard link to a file outside",
         [&](auto& at) { return plantHardLink(at, path("outside/h.txt")); }, false},
        {"named pipe", [](auto& at) { return plantPipe(at); }, true},
        {"device", [](auto& at) { return plantNullDevice(at); }, true},
    };
    for (const auto& row : rows)
        for (const Unpacker unpacker : kBothUnpackers) {
            SCOPED_TRACE(std::string(row.name) + ", " + nameOf(unpacker));
            fresh();
            if (!row.plant(path("out/Sub/h.txt"))) {
                std::printf("skipped: %s cannot be planted here\n", row.name);
                continue;
            }
            const auto outsideBefore = contents(path("outside"));

            Bytes bytes;
            appendFile(bytes, "", "first.txt", pattern(10));
            appendFile(bytes, "Sub\\", "h.txt", pattern(3000));
            appendFile(bytes, "", "later.txt", pattern(10));
            std::string error;
            try {
                unpackWith(unpacker, str(writeArchive(bytes)), spath("out"));
            } catch (const archive::EFCreateError& e) {
                error = e.what();
            }
            if (row.refused) {
                const std::string head =
                    "Datei \"" +
                    rtl::toUtf8(
                        native(spath("out") + archive::fs::kPathDelimiter + u"Sub\\h.txt")) +
                    "\" kann nicht erstellt werden. ";
                EXPECT_EQ(error.substr(0, head.size()), head);
                EXPECT_GT(error.size(), head.size()) << "no reason given";
                EXPECT_FALSE(stdfs::exists(path("out/later.txt")));
            } else {
                EXPECT_EQ(error, "");
                EXPECT_EQ(readFile(path("out/Sub/h.txt")), pattern(3000));
                EXPECT_EQ(readFile(path("out/later.txt")), pattern(10));
            }
            EXPECT_EQ(readFile(path("out/first.txt")), pattern(10));
            EXPECT_EQ(contents(path("outside")), outsideBefore);
        }
}

// Another user keeps swapping the folder Sub for a link to "outside" while files go into it (and
// into a folder beside it, so that Sub is looked up again for every file). Whatever the unpacker
// then refuses, nothing outside may change: no file made, emptied or written there.
TEST_F(Planted, FolderSwappedForALinkWhileUnpackingLetsNothingOut) {
#ifdef _WIN32
    constexpr int kRounds = 6;  // each round starts Wine's Unix side and a second unpacker
#else
    constexpr int kRounds = 40;
#endif
    constexpr int kFiles = 60;
    Bytes bytes;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        appendFile(bytes, "Sub\\", name, pattern(100, i));
        appendFile(bytes, "Sub\\Deep\\", name, pattern(100, i));
        appendFile(bytes, "Beside\\", name, pattern(100, i));
    }
    const stdfs::path archiveFile = writeArchive(bytes);
    // The names the entries would have outside, there already: none may be emptied or written.
    for (int i = 0; i < kFiles; i += 7)
        writeFile(path("outside/f" + std::to_string(i) + ".txt"), original_);
    stdfs::create_directories(path("outside/Deep"));
    const auto outsideBefore = contents(path("outside"));

    int refusals = 0, missing = 0;
    for (int round = 0; round < kRounds; ++round)
        for (const Unpacker unpacker : kBothUnpackers) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + nameOf(unpacker));
            {
                LinkSwapper swapper(path("out/Sub"), path("outside"));
                if (!swapper.running()) GTEST_SKIP() << "links cannot be made here";
                try {
                    unpackWith(unpacker, str(archiveFile), spath("out"));
                } catch (const archive::EUnsafeEntryPath&) {
                    ++refusals;
                } catch (const archive::EFCreateError&) {
                    ++missing;  // Sub was gone for a moment
                }
            }
            ASSERT_EQ(contents(path("outside")), outsideBefore);
            removeTree(path("out"));
            stdfs::create_directories(path("out/Sub"));
        }
    std::printf("of %d runs, %d met the link and %d a missing folder\n", 2 * kRounds, refusals,
                missing);
    EXPECT_GT(refusals, 0) << "the swapping never showed: the test saw no attack";
}

// A target folder whose path is too long for the system is said to be so, with the system's
// text, as the first file's creation error; it is not taken for a link leading out, and no
// chain of folders is begun.
TEST_F(Planted, TooLongTargetFolderIsACreationError) {
#ifdef _WIN32
    const size_t length = 349;
#else
    const size_t length = 4200;
#endif
    String target = spath("long");
    while (target.size() < length)
        target += archive::fs::kPathDelimiter + String(40, u'd');
    Bytes bytes;
    appendFile(bytes, "Daten\\", "Messwerte.csv", pattern(100));
    const stdfs::path archiveFile = writeArchive(bytes);
    for (const Unpacker unpacker : kBothUnpackers) {
        SCOPED_TRACE(nameOf(unpacker));
        std::string error;
        try {
            unpackWith(unpacker, str(archiveFile), target);
        } catch (const archive::EFCreateError& e) {
            error = e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another error: " << e.what();
        }
        const std::string head =
            "Datei \"" +
            rtl::toUtf8(native(target + archive::fs::kPathDelimiter + u"Daten\\Messwerte.csv")) +
            "\" kann nicht erstellt werden. ";
        EXPECT_EQ(error.substr(0, head.size()), head);
        EXPECT_GT(error.size(), head.size()) << "no reason given";
        EXPECT_FALSE(stdfs::exists(path("long")));
    }
}
