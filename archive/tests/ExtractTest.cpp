// The tool's pipelined unpacker against the component: for the same archive, settings and
// target folder, both must leave exactly the same files with the same bytes and fail with the
// same message. Write-block boundaries, pieces handed between its threads and faults inside
// a stream are where the two could drift apart.

#include <functional>
#include <map>
#include <random>
#include <set>

#include "TestSupport.h"

using namespace testing_support;

namespace {

struct Outcome {
    std::string error;                   // "" when unpacking succeeded
    std::map<std::string, Bytes> files;  // every file below the target, with its bytes
    std::set<std::string> folders;       // "." for the target folder itself

    bool operator==(const Outcome& o) const {
        return error == o.error && files == o.files && folders == o.folders;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "error \"" << o.error << "\"; folders";
    for (const auto& f : o.folders)
        out << ' ' << f;
    out << "; files";
    for (const auto& [name, bytes] : o.files)
        out << ' ' << name << " (" << bytes.size() << ')';
    return out;
}

class Extract : public ScratchTest {
  protected:
    // Unpacks `bytes` into a fresh out/ (set up by `prepare`) with one unpacker and records
    // what came of it.
    Outcome outcome(Unpacker u, const Bytes& bytes, const archive::ExtractOptions& options,
                    const std::function<void()>& prepare = {}) {
        stdfs::remove_all(path("out"));
        stdfs::create_directories(path("out"));
        if (prepare) prepare();
        Outcome o;
        try {
            unpackWith(u, str(writeArchive(bytes)), spath("out"), options);
        } catch (const rtl::Exception& e) {
            o.error = e.what();
        }
        if (!stdfs::exists(path("out"))) return o;
        o.folders.insert(".");
        for (const auto& item : stdfs::recursive_directory_iterator(path("out"))) {
            const std::string rel = item.path().lexically_relative(path("out")).generic_string();
            if (item.is_directory())
                o.folders.insert(rel);
            else
                o.files[rel] = readFile(item.path());
        }
        return o;
    }

    void expectAlike(const Bytes& bytes, const archive::ExtractOptions& options = {},
                     const std::function<void()>& prepare = {}) {
        const Outcome component = outcome(Unpacker::Component, bytes, options, prepare);
        const Outcome tool = outcome(Unpacker::Tool, bytes, options, prepare);
        EXPECT_EQ(tool, component);
    }
};

// Several entries around the tool's 256 KiB pieces and the 1024-byte blocks, an empty one,
// two files of one name in different folders, and one over a megabyte.
Bytes mixedArchive() {
    Bytes a;
    appendFile(a, "", "a.txt", pattern(2500, 1));
    appendFile(a, "Sub\\", "b.txt", pattern(1024, 2));
    appendEntry(a, "", "empty.txt", 0, {});
    appendFile(a, "Other\\", "b.txt", pattern(262144, 3));
    appendFile(a, "Sub\\Deep\\", "large.bin", pattern(1300000, 4));
    appendFile(a, "", "z.txt", pattern(262145, 5));
    return a;
}

}  // namespace

TEST_F(Extract, EverySettingGivesTheComponentsFiles) {
    const Bytes archive = mixedArchive();
    // The reference itself, with the defaults: every entry in place, byte for byte.
    const Outcome plain = outcome(Unpacker::Component, archive, {});
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(plain.folders, (std::set<std::string>{".", "Other", "Sub", "Sub/Deep"}));
    EXPECT_EQ(plain.files,
              (std::map<std::string, Bytes>{{"a.txt", pattern(2500, 1)},
                                            {"Sub/b.txt", pattern(1024, 2)},
                                            {"empty.txt", {}},
                                            {"Other/b.txt", pattern(262144, 3)},
                                            {"Sub/Deep/large.bin", pattern(1300000, 4)},
                                            {"z.txt", pattern(262145, 5)}}));
    const auto existing = [&] {
        writeFile(path("out/a.txt"), {'o', 'l', 'd'});
        writeFile(path("out/b.txt"), {'o', 'l', 'd'});
    };
    for (int bits = 0; bits < 16; ++bits) {
        archive::ExtractOptions o;
        o.overwrite = bits & 1;
        o.relativePaths = bits & 2;
        o.forceDirectories = bits & 4;
        const bool filesExist = bits & 8;
        SCOPED_TRACE("overwrite " + std::to_string(o.overwrite) + ", relative paths " +
                     std::to_string(o.relativePaths) + ", make folders " +
                     std::to_string(o.forceDirectories) + ", files exist " +
                     std::to_string(filesExist));
        expectAlike(archive, o, filesExist ? existing : std::function<void()>());
    }
    // The same archive in a target that does not exist yet.
    for (const bool force : {true, false}) {
        archive::ExtractOptions o;
        o.forceDirectories = force;
        expectAlike(archive, o, [&] { stdfs::remove_all(path("out")); });
    }
}

// Cut anywhere, or one byte changed anywhere: the same files, bytes and error.
TEST_F(Extract, DamagedAndCutArchivesLeaveTheComponentsFiles) {
    const Bytes good = mixedArchive();
    std::mt19937 random(20261217);
    for (int round = 0; round < 120; ++round) {
        Bytes bad = good;
        std::string what;
        const std::size_t at = random() % good.size();
        if (round % 3 == 0) {
            bad.resize(at);
            what = "cut at " + std::to_string(at);
        } else {
            bad[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
            what = "byte " + std::to_string(at) + " changed";
        }
        SCOPED_TRACE(what);
        expectAlike(bad);
        if (HasFailure()) return;
    }
}

// Stored sizes that disagree with the stream, an entry whose stream ends early, and one
// with bytes behind its stream's end.
TEST_F(Extract, StreamsThatDisagreeWithTheirSizesGiveTheComponentsFiles) {
    const Bytes data = pattern(300000, 7);
    Bytes stream = zlibStream(data);
    const struct {
        const char* name;
        std::uint32_t originalSize;
        Bytes stream;
    } rows[] = {
        {"original size too small", 1000, stream},
        {"original size too large", 900000, stream},
        {"stream cut before its end", 300000, Bytes(stream.begin(), stream.end() - 50)},
        {"bytes behind the stream", 300000,
         [&] {
             Bytes s = stream;
             s.insert(s.end(), 3000, 0x41);
             return s;
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes a;
        appendEntry(a, "", "odd.bin", row.originalSize, row.stream);
        appendFile(a, "", "after.txt", pattern(10));
        expectAlike(a);
    }
}
