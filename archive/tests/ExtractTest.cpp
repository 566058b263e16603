// The two ways unpacking puts bytes into files: the component's 1024-byte blocks on the calling
// thread and the tool's pieces handed to a writer thread. Both run the one unpacking sequence,
// so they can differ only in what reaches the file around a fault in a stream and at the edges
// of blocks and pieces: for the same archive both must leave exactly the same files and fail
// with the same message.

#include <functional>
#include <map>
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

TEST_F(Extract, BothSinksWriteTheSameFiles) {
    const Outcome plain = outcome(Unpacker::Tool, mixedArchive(), {});
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(plain.folders, (std::set<std::string>{".", "Other", "Sub", "Sub/Deep"}));
    EXPECT_EQ(plain.files,
              (std::map<std::string, Bytes>{{"a.txt", pattern(2500, 1)},
                                            {"Sub/b.txt", pattern(1024, 2)},
                                            {"empty.txt", {}},
                                            {"Other/b.txt", pattern(262144, 3)},
                                            {"Sub/Deep/large.bin", pattern(1300000, 4)},
                                            {"z.txt", pattern(262145, 5)}}));
    expectAlike(mixedArchive());
}

// A fault inside a stream: each file keeps exactly the blocks handed out before it, however
// the tool's pieces fall around it.
TEST_F(Extract, DamagedStreamsLeaveTheSameBytes) {
    const Bytes data = pattern(1300000, 4);
    const Bytes stream = zlibStream(data);
    for (int tenth = 1; tenth < 10; ++tenth) {
        for (const std::size_t shift : {0, 1, 517}) {
            Bytes damaged = stream;
            const std::size_t at = damaged.size() * tenth / 10 + shift;
            damaged[at] ^= 0x55;
            SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(stream.size()));
            Bytes a;
            appendFile(a, "", "before.txt", pattern(300));
            appendEntry(a, "", "large.bin", static_cast<std::uint32_t>(data.size()), damaged);
            appendFile(a, "", "after.txt", pattern(10));
            expectAlike(a);
            // A cut archive too: the same read error, before the cut entry's file exists.
            expectAlike(
                Bytes(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(a.size() * tenth / 10)));
        }
    }
    // A bad Adler-32 behind data that ends exactly at a block, a piece or neither: the
    // request that takes the last block meets the fault too.
    for (const std::size_t size : {1024u * 1000, 262144u, 1300000u}) {
        Bytes damaged = zlibStream(pattern(size, 9));
        damaged.back() ^= 1;
        SCOPED_TRACE("bad Adler-32 after " + std::to_string(size) + " bytes");
        Bytes a;
        appendEntry(a, "", "sum.bin", static_cast<std::uint32_t>(size), damaged);
        expectAlike(a);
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
