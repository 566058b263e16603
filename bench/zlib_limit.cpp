// The physical limit for packing and unpacking a folder with one zlib stream per file: the
// corpus is read into memory first, then only zlib (and, where stated, the writing of the
// files) is timed. Everything an archiver spends beyond these figures is its own overhead.
//
//   zlib_limit [--threads N] [--level L] [--phase all|deflate|inflate] CORPUS_DIR OUT_DIR
//
// Prints one "name value" line per figure (seconds; each also as cpu_<name>, the CPU time) and
// the corpus's sizes, for bench/bench.py. The deflate phase:
//   deflate_1        deflate every file on one thread (one z_stream, deflateReset per file)
//   deflate_1_1k     the same with the input fed in 1024-byte pieces (as packing reads it)
//   deflate_n        deflate_1 split by file over N threads
// The inflate phase (its streams come from OUT_DIR/limit-streams-<level>.bin, which the deflate
// phase leaves there, or are made first, untimed):
//   inflate_mem_1    inflate every file into memory on one thread
//   inflate_mem_1_1k the same with output requested 1024 bytes at a time into one block (as
//                    unpacking writes it); with deflate_1_1k: zlib's own cost of the block size
//   inflate_mem_n    inflate_mem_1 over N threads
//   inflate_write_1  inflate each file and write it below OUT_DIR/limit-1 in one write
//   inflate_write_1k the same below OUT_DIR/limit-1k with one unbuffered write per 1024 bytes
//   inflate_write_2t inflate_write_1 below OUT_DIR/limit-2t on two threads: one inflates in
//                    256 KiB pieces, the other writes them (at most 8 MiB in between)
// The output folders must not exist yet; the caller removes them afterwards.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

struct CorpusFile {
    std::string relativePath;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> compressed;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall time and CPU time (user + system, of this process: every thread that worked) of one
// figure. On a shared machine the CPU time is the steadier of the two.
struct Figure {
    double wall = 0;
    double cpu = 0;
};

// Adds the time between construction and destruction to a Figure.
class Stopwatch {
  public:
    explicit Stopwatch(Figure& into)
        : into_(into), wall_(Clock::now()), cpu_(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID)) {}
    ~Stopwatch() {
        into_.wall += secondsSince(wall_);
        into_.cpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_;
    }
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

  private:
    Figure& into_;
    Clock::time_point wall_;
    double cpu_;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

std::vector<CorpusFile> loadCorpus(const stdfs::path& root) {
    std::vector<CorpusFile> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        files.push_back({stdfs::relative(entry.path(), root).string(), {}, {}});
    }
    std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) {
        return a.relativePath < b.relativePath;
    });
    for (CorpusFile& f : files) {
        std::ifstream in(root / f.relativePath, std::ios::binary);
        f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) fail("cannot read " + f.relativePath);
    }
    return files;
}

// One reusable deflate state, as a packer that resets between entries would hold it.
class Deflater {
  public:
    explicit Deflater(int level) {
        if (deflateInit2(&z_, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) !=
            Z_OK)
            fail("deflateInit2");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses `in` into `out` (at least deflateBound bytes); returns the compressed size.
    std::size_t run(const std::vector<std::uint8_t>& in, std::uint8_t* out, std::size_t room) {
        if (deflateReset(&z_) != Z_OK) fail("deflateReset");
        z_.next_in = const_cast<std::uint8_t*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(room);
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) fail("deflate did not finish");
        return room - z_.avail_out;
    }
    // The same with the input handed over `piece` bytes per call.
    std::size_t runPieces(const std::vector<std::uint8_t>& in, std::uint8_t* out, std::size_t room,
                          std::size_t piece) {
        if (deflateReset(&z_) != Z_OK) fail("deflateReset");
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(room);
        for (std::size_t at = 0; at < in.size(); at += piece) {
            z_.next_in = const_cast<std::uint8_t*>(in.data() + at);
            z_.avail_in = static_cast<uInt>(std::min(piece, in.size() - at));
            if (deflate(&z_, Z_NO_FLUSH) != Z_OK || z_.avail_in != 0) fail("deflate stalled");
        }
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) fail("deflate did not finish");
        return room - z_.avail_out;
    }
    std::size_t bound(std::size_t size) { return deflateBound(&z_, static_cast<uLong>(size)); }

  private:
    z_stream z_{};
};

class Inflater {
  public:
    Inflater() {
        if (inflateInit2(&z_, kWindowBits) != Z_OK) fail("inflateInit2");
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates a whole stream into `out`, which holds exactly the original size.
    void run(const std::vector<std::uint8_t>& in, std::uint8_t* out, std::size_t size) {
        if (inflateReset(&z_) != Z_OK) fail("inflateReset");
        z_.next_in = const_cast<std::uint8_t*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(size);
        if (inflate(&z_, Z_FINISH) != Z_STREAM_END || z_.avail_out != 0)
            fail("inflate did not give the original size");
    }
    // The same with the output requested `piece` bytes at a time into one block of that size.
    void runPieces(const std::vector<std::uint8_t>& in, std::uint8_t* block, std::size_t size,
                   std::size_t piece) {
        if (inflateReset(&z_) != Z_OK) fail("inflateReset");
        z_.next_in = const_cast<std::uint8_t*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        std::size_t total = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            z_.next_out = block;
            z_.avail_out = static_cast<uInt>(piece);
            rc = inflate(&z_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) fail("inflate failed");
            total += piece - z_.avail_out;
        }
        if (total != size) fail("inflate did not give the original size");
    }

  private:
    z_stream z_{};
};

std::size_t largestOriginal(const std::vector<CorpusFile>& files) {
    std::size_t n = 1;
    for (const CorpusFile& f : files)
        n = std::max(n, f.data.size());
    return n;
}

// Single-threaded deflate; keeps each file's stream for the inflate figures. Only the zlib
// calls are timed, not the copy into the per-file vector.
Figure deflateOneThread(std::vector<CorpusFile>& files, int level) {
    Deflater d(level);
    std::vector<std::uint8_t> out(d.bound(largestOriginal(files)));
    Figure figure;
    for (CorpusFile& f : files) {
        std::size_t n = 0;
        {
            Stopwatch watch(figure);
            n = d.run(f.data, out.data(), out.size());
        }
        f.compressed.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return figure;
}

// Runs `work(fileIndex, threadIndex)` over all files on `threads` threads, each taking the next
// file in turn.
Figure runParallel(std::size_t count, int threads,
                   const std::function<void(std::size_t, int)>& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    Figure figure;
    {
        Stopwatch watch(figure);
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (std::size_t i = next++; i < count; i = next++)
                    work(i, t);
            });
        for (std::thread& th : pool)
            th.join();
    }
    return figure;
}

Figure deflatePieces(const std::vector<CorpusFile>& files, int level, std::size_t piece) {
    Deflater d(level);
    std::vector<std::uint8_t> out(d.bound(largestOriginal(files)));
    Figure figure;
    std::size_t total = 0, expected = 0;
    {
        Stopwatch watch(figure);
        for (const CorpusFile& f : files)
            total += d.runPieces(f.data, out.data(), out.size(), piece);
    }
    for (const CorpusFile& f : files)
        expected += f.compressed.size();
    if (total != expected) std::fprintf(stderr, "zlib_limit: note: fed in pieces, other sizes\n");
    return figure;
}

Figure inflatePieces(const std::vector<CorpusFile>& files, std::size_t piece) {
    Inflater inflater;
    std::vector<std::uint8_t> block(piece);
    Figure figure;
    {
        Stopwatch watch(figure);
        for (const CorpusFile& f : files)
            inflater.runPieces(f.compressed, block.data(), f.data.size(), piece);
    }
    return figure;
}

Figure deflateThreads(const std::vector<CorpusFile>& files, int level, int threads) {
    std::vector<std::unique_ptr<Deflater>> states;
    std::vector<std::vector<std::uint8_t>> outs;
    for (int t = 0; t < threads; ++t) {
        states.push_back(std::make_unique<Deflater>(level));
        outs.emplace_back(states.back()->bound(largestOriginal(files)));
    }
    std::atomic<bool> mismatch{false};
    const Figure figure = runParallel(files.size(), threads, [&](std::size_t i, int t) {
        const std::size_t n = states[t]->run(files[i].data, outs[t].data(), outs[t].size());
        if (n != files[i].compressed.size()) mismatch = true;
    });
    if (mismatch) fail("multi-threaded deflate gave other sizes than single-threaded");
    return figure;
}

Figure inflateThreads(const std::vector<CorpusFile>& files, int threads) {
    std::vector<std::unique_ptr<Inflater>> states;
    std::vector<std::vector<std::uint8_t>> outs;
    for (int t = 0; t < threads; ++t) {
        states.push_back(std::make_unique<Inflater>());
        outs.emplace_back(largestOriginal(files));
    }
    return runParallel(files.size(), threads, [&](std::size_t i, int t) {
        states[t]->run(files[i].compressed, outs[t].data(), files[i].data.size());
    });
}

void writeAll(int fd, const std::uint8_t* p, std::size_t n, std::size_t piece) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, std::min(n, piece));
        if (w <= 0) fail("write failed");
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Inflates every file and writes it below `dest` in pieces of `piece` bytes, creating folders
// as they are first needed. All of it is timed: an unpacker must do the same.
Figure inflateAndWrite(const std::vector<CorpusFile>& files, const stdfs::path& dest,
                       std::size_t piece) {
    Inflater inflater;
    std::vector<std::uint8_t> out(largestOriginal(files));
    std::unordered_set<std::string> madeFolders;
    Figure figure;
    {
        Stopwatch watch(figure);
        for (const CorpusFile& f : files) {
            const stdfs::path target = dest / f.relativePath;
            const std::string folder = target.parent_path().string();
            if (madeFolders.insert(folder).second) stdfs::create_directories(folder);
            inflater.run(f.compressed, out.data(), f.data.size());
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) fail("cannot create " + target.string());
            writeAll(fd, out.data(), f.data.size(), piece);
            ::close(fd);
        }
    }
    return figure;
}

// A bounded queue of inflated pieces between the inflating and the writing thread.
class PieceQueue {
  public:
    struct Piece {
        std::size_t file = 0;
        bool first = false;
        bool last = false;
        std::vector<std::uint8_t> data;
        std::size_t size = 0;
    };

    PieceQueue(std::size_t pieces, std::size_t pieceSize) {
        for (std::size_t i = 0; i < pieces; ++i)
            free_.push_back(Piece{0, false, false, std::vector<std::uint8_t>(pieceSize), 0});
    }
    Piece takeFree() { return take(free_); }
    void putFull(Piece p) { put(full_, std::move(p)); }
    Piece takeFull() { return take(full_); }
    void putFree(Piece p) { put(free_, std::move(p)); }

  private:
    Piece take(std::deque<Piece>& from) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !from.empty(); });
        Piece p = std::move(from.front());
        from.pop_front();
        return p;
    }
    void put(std::deque<Piece>& to, Piece p) {
        {
            std::lock_guard lock(mutex_);
            to.push_back(std::move(p));
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> free_;
    std::deque<Piece> full_;
};

// inflate_write_1 on two threads: one inflates in pieces of 256 KiB, the other creates the files
// and writes the pieces, with at most 8 MiB between them. Shows what an unpacker that overlaps
// inflating and writing can reach.
Figure inflateAndWritePipelined(const std::vector<CorpusFile>& files, const stdfs::path& dest) {
    constexpr std::size_t kPiece = 256 * 1024;
    PieceQueue queue(32, kPiece);
    Figure figure;
    {
        Stopwatch watch(figure);
        std::thread writer([&] {
            std::unordered_set<std::string> madeFolders;
            int fd = -1;
            for (;;) {
                PieceQueue::Piece p = queue.takeFull();
                if (p.file == SIZE_MAX) break;
                if (p.first) {
                    const stdfs::path target = dest / files[p.file].relativePath;
                    const std::string folder = target.parent_path().string();
                    if (madeFolders.insert(folder).second) stdfs::create_directories(folder);
                    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0) fail("cannot create " + target.string());
                }
                writeAll(fd, p.data.data(), p.size, SIZE_MAX);
                if (p.last) ::close(fd);
                queue.putFree(std::move(p));
            }
        });
        z_stream z{};
        if (inflateInit2(&z, kWindowBits) != Z_OK) fail("inflateInit2");
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (inflateReset(&z) != Z_OK) fail("inflateReset");
            z.next_in = const_cast<std::uint8_t*>(files[i].compressed.data());
            z.avail_in = static_cast<uInt>(files[i].compressed.size());
            bool first = true;
            int rc = Z_OK;
            while (rc != Z_STREAM_END) {
                PieceQueue::Piece p = queue.takeFree();
                z.next_out = p.data.data();
                z.avail_out = static_cast<uInt>(kPiece);
                rc = inflate(&z, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END) fail("inflate failed");
                p.file = i;
                p.first = first;
                p.last = rc == Z_STREAM_END;
                p.size = kPiece - z.avail_out;
                first = false;
                queue.putFull(std::move(p));
            }
        }
        inflateEnd(&z);
        PieceQueue::Piece end = queue.takeFree();
        end.file = SIZE_MAX;
        queue.putFull(std::move(end));
        writer.join();
    }
    return figure;
}

// The compressed streams of the deflate phase, kept in OUT_DIR for the inflate phase: the file
// count, then per file its stream's size and bytes, in corpus order.
stdfs::path streamsFile(const stdfs::path& out, int level) {
    return out / ("limit-streams-" + std::to_string(level) + ".bin");
}

void saveStreams(const std::vector<CorpusFile>& files, const stdfs::path& path) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const std::uint64_t count = files.size();
    f.write(reinterpret_cast<const char*>(&count), sizeof count);
    for (const CorpusFile& c : files) {
        const std::uint64_t n = c.compressed.size();
        f.write(reinterpret_cast<const char*>(&n), sizeof n);
        f.write(reinterpret_cast<const char*>(c.compressed.data()),
                static_cast<std::streamsize>(n));
    }
    if (!f) fail("cannot write " + path.string());
}

// False when the file is missing or belongs to another corpus.
bool loadStreams(std::vector<CorpusFile>& files, const stdfs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::uint64_t count = 0;
    if (!f.read(reinterpret_cast<char*>(&count), sizeof count) || count != files.size())
        return false;
    for (CorpusFile& c : files) {
        std::uint64_t n = 0;
        if (!f.read(reinterpret_cast<char*>(&n), sizeof n) || n > c.data.size() * 2 + 1024)
            return false;
        c.compressed.resize(n);
        if (!f.read(reinterpret_cast<char*>(c.compressed.data()), static_cast<std::streamsize>(n)))
            return false;
    }
    return true;
}

struct Options {
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int level = 6;
    std::string phase = "all";
    stdfs::path corpus;
    stdfs::path out;
};

Options parseArgs(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--threads" || a == "--level") && i + 1 < argc) {
            (a == "--threads" ? o.threads : o.level) = std::atoi(argv[++i]);
        } else if (a == "--phase" && i + 1 < argc) {
            o.phase = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            fail("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2 || o.threads < 1 ||
        (o.phase != "all" && o.phase != "deflate" && o.phase != "inflate"))
        fail(
            "usage: zlib_limit [--threads N] [--level L] [--phase all|deflate|inflate] "
            "CORPUS_DIR OUT_DIR");
    o.corpus = positional[0];
    o.out = positional[1];
    return o;
}

void print(const char* name, const Figure& f) {
    std::printf("%s %.6f\ncpu_%s %.6f\n", name, f.wall, name, f.cpu);
}

void printSizes(const std::vector<CorpusFile>& files, int threads) {
    std::uint64_t bytes = 0, compressed = 0;
    std::size_t largestCompressed = 0;
    for (const CorpusFile& f : files) {
        bytes += f.data.size();
        compressed += f.compressed.size();
        largestCompressed = std::max(largestCompressed, f.compressed.size());
    }
    std::printf("threads %d\nfiles %zu\nbytes %llu\ncompressed %llu\nlargest_compressed %zu\n",
                threads, files.size(), static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(compressed), largestCompressed);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parseArgs(argc, argv);
        const bool deflatePhase = o.phase != "inflate";
        const bool inflatePhase = o.phase != "deflate";
        if (inflatePhase &&
            (stdfs::exists(o.out / "limit-1") || stdfs::exists(o.out / "limit-1k") ||
             stdfs::exists(o.out / "limit-2t")))
            fail("the output folders limit-1 / limit-1k / limit-2t exist already below " +
                 o.out.string());
        std::vector<CorpusFile> files = loadCorpus(o.corpus);
        const stdfs::path streams = streamsFile(o.out, o.level);

        if (deflatePhase) {
            const Figure deflate1 = deflateOneThread(files, o.level);
            printSizes(files, o.threads);
            print("deflate_1", deflate1);
            print("deflate_1_1k", deflatePieces(files, o.level, 1024));
            print("deflate_n", deflateThreads(files, o.level, o.threads));
            saveStreams(files, streams);  // never an older run's, for the inflate phase
        }
        if (inflatePhase) {
            if (!deflatePhase) {
                if (!loadStreams(files, streams)) {
                    deflateOneThread(files, o.level);  // untimed: only the streams are wanted
                    saveStreams(files, streams);
                }
                printSizes(files, o.threads);
            }
            print("inflate_mem_1", inflateThreads(files, 1));
            print("inflate_mem_1_1k", inflatePieces(files, 1024));
            print("inflate_mem_n", inflateThreads(files, o.threads));
            ::sync();  // no write-back of earlier runs during the timed writes
            print("inflate_write_1", inflateAndWrite(files, o.out / "limit-1", SIZE_MAX));
            ::sync();
            print("inflate_write_1k", inflateAndWrite(files, o.out / "limit-1k", 1024));
            ::sync();
            print("inflate_write_2t", inflateAndWritePipelined(files, o.out / "limit-2t"));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zlib_limit: %s\n", e.what());
        return 1;
    }
}
