// Unpacking on two threads: the calling thread reads the archive and inflates, a writer thread
// makes the folders and files and writes them. Inflating is by far the larger share of the
// work, so writing overlaps with it instead of adding to it.

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/ArchiveTools.h"
#include "archive/engine/EntryTarget.h"
#include "archive/engine/Unpack.h"
#include "archive/ZlibArchiver.h"
#include "archive/engine/ZlibStreams.h"
#include "archive/engine/FileSystem.h"

namespace archive {

namespace {

// Carries out file work in the order it is posted, on a thread of its own. Commands are handed
// over in batches: a hand-over costs a lock and often a wake-up (a system call), and a file
// takes several commands. After its first error the writer carries out nothing more; that error
// is raised to the poster by the next call that waits for it (freePiece, drain).
class BackgroundWriter {
  public:
    static constexpr std::uint32_t kPieceSize = 256 * 1024;
    static constexpr std::size_t kPieces = 16;
    // Commands gathered before they are handed over, unless the poster waits first.
    static constexpr std::size_t kBatch = 64;
    // Commands on their way at most: empty files take no pieces, so the count bounds memory.
    static constexpr std::size_t kMaxInFlight = 4096;

    explicit BackgroundWriter(const String& targetFolder) : guard_(targetFolder) {
        for (auto& piece : pieces_) {
            piece.reset(new std::uint8_t[kPieceSize]);
            free_.push_back(piece.get());
        }
        pending_.reserve(kBatch);
        thread_ = std::thread([this] { run(); });
    }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    // Lets the thread finish what was posted (or skip it after an error), then joins it.
    ~BackgroundWriter() {
        pending_.push_back(Command(Command::Quit));
        handOver();
        thread_.join();
    }

    void makeFolder(const String& storedFolder, const String& entryPath) {
        post(Command(Command::MakeFolder, storedFolder, entryPath));
    }
    void create(const String& relativeFile, const String& entryPath) {
        post(Command(Command::Create, relativeFile, entryPath));
    }
    // A piece of kPieceSize bytes to fill; waits while all are on their way.
    std::uint8_t* freePiece() {
        std::unique_lock lock(mutex_);
        if (free_.empty() && !error_) {
            lock.unlock();
            handOver();  // the pieces come back only through work not handed over yet
            lock.lock();
            waitForWriter(lock, [&] { return !free_.empty() || error_; });
        }
        if (error_) std::rethrow_exception(error_);
        std::uint8_t* piece = free_.back();
        free_.pop_back();
        return piece;
    }
    // Writes `size` bytes from a piece to the created file.
    void write(const std::uint8_t* data, std::uint32_t size) {
        Command c(Command::Write);
        c.data = data;
        c.size = size;
        post(std::move(c));
    }
    // The piece goes back for reuse once the writes posted before are done.
    void release(std::uint8_t* piece) {
        Command c(Command::Release);
        c.piece = piece;
        post(std::move(c));
        handOver();  // a full piece is worth writing now
    }
    void close() { post(Command(Command::Close)); }
    // Waits until everything posted is done; raises the writer's error if it met one.
    void drain() {
        handOver();
        std::unique_lock lock(mutex_);
        waitForWriter(lock, [&] { return done_ == posted_ || error_; });
        if (error_) std::rethrow_exception(error_);
    }

  private:
    struct Command {
        enum Kind { MakeFolder, Create, Write, Close, Release, Quit };
        explicit Command(Kind k, String p = {}, String e = {})
            : kind(k), path(std::move(p)), entryPath(std::move(e)) {}

        Kind kind;
        String path;
        String entryPath;
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        std::uint8_t* piece = nullptr;
    };

    void post(Command c) {
        pending_.push_back(std::move(c));
        if (pending_.size() >= kBatch) handOver();
    }

    // Moves the gathered commands to the writer, first waiting while too many are on their way.
    // Wakes the writer only when it sleeps.
    void handOver() {
        if (pending_.empty()) return;
        bool wake;
        {
            std::unique_lock lock(mutex_);
            if (pending_.back().kind != Command::Quit)
                waitForWriter(lock, [&] { return posted_ - done_ < kMaxInFlight; });
            wake = writerSleeps_;
            for (auto& c : pending_)
                queue_.push_back(std::move(c));
            posted_ += pending_.size();
        }
        pending_.clear();
        if (wake) workPosted_.notify_one();
    }

    template <class Ready>
    void waitForWriter(std::unique_lock<std::mutex>& lock, Ready ready) {
        posterWaits_ = true;
        workDone_.wait(lock, ready);
        posterWaits_ = false;
    }

    void run() {
        std::deque<Command> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                writerSleeps_ = true;
                workPosted_.wait(lock, [&] { return !queue_.empty(); });
                writerSleeps_ = false;
                batch.swap(queue_);
            }
            bool quit = false;
            std::exception_ptr error;
            std::vector<std::uint8_t*> freed;
            for (const Command& c : batch) {
                if (c.kind == Command::Quit) quit = true;
                if (c.piece) freed.push_back(c.piece);
                if (failed_ || quit) continue;
                try {
                    execute(c);
                } catch (...) {
                    error = std::current_exception();
                    failed_ = true;
                    file_.reset();
                }
            }
            bool wake;
            {
                std::lock_guard lock(mutex_);
                free_.insert(free_.end(), freed.begin(), freed.end());
                if (error) error_ = error;
                done_ += batch.size();
                wake = posterWaits_;
            }
            batch.clear();
            if (wake) workDone_.notify_one();
            if (quit) return;
        }
    }

    void execute(const Command& c) {
        switch (c.kind) {
            case Command::MakeFolder:
                makeEntryFolder(guard_, c.entryPath, c.path);
                break;
            case Command::Create:
                file_.emplace(createEntryFile(guard_, c.entryPath, c.path));
                break;
            case Command::Write:
                if (c.size > 0 && file_->write(c.data, c.size) != c.size) throw EWriteError();
                break;
            case Command::Close:
                file_.reset();
                break;
            case Command::Release:
            case Command::Quit:
                break;
        }
    }

    // Used by the writer thread only.
    platform::TargetGuard guard_;
    std::optional<fs::File> file_;
    bool failed_ = false;

    std::unique_ptr<std::uint8_t[]> pieces_[kPieces];
    std::vector<Command> pending_;  // the poster's, not handed over yet
    std::mutex mutex_;
    std::condition_variable workPosted_;
    std::condition_variable workDone_;
    bool posterWaits_ = false;
    bool writerSleeps_ = false;
    std::deque<Command> queue_;
    std::vector<std::uint8_t*> free_;
    std::uint64_t posted_ = 0;
    std::uint64_t done_ = 0;
    std::exception_ptr error_;
    std::thread thread_;  // last: starts once everything above exists
};

// Fills pieces for the writer. Consecutive files share a piece, so that a run of small files
// (each costing the writer a file creation) can get far ahead before all pieces are taken.
class PieceFiller {
  public:
    explicit PieceFiller(BackgroundWriter& writer) : writer_(writer) {}
    PieceFiller(const PieceFiller&) = delete;
    PieceFiller& operator=(const PieceFiller&) = delete;
    ~PieceFiller() {
        if (piece_) writer_.release(piece_);
    }

    // Inflates the whole entry into pieces and posts their writes; returns the bytes inflated.
    std::int64_t inflateEntry(EntryInflater& inflater, const ExtractObserver& observer) {
        constexpr std::uint32_t kBlock = TZlibArchiver::kBlockSize;
        std::int64_t inflated = 0;
        for (;;) {
            if (!piece_ || BackgroundWriter::kPieceSize - used_ < kBlock) {
                if (piece_) writer_.release(piece_);
                piece_ = nullptr;  // released: not ours to release again if waiting fails
                piece_ = writer_.freePiece();
                used_ = 0;
            }
            // Whole blocks only, as the block-wise handing out before a fault requires.
            const std::uint32_t room = (BackgroundWriter::kPieceSize - used_) / kBlock * kBlock;
            const std::uint32_t n = inflater.requestBlocks(piece_ + used_, room, kBlock);
            if (n == 0) return inflated;
            writer_.write(piece_ + used_, n);
            used_ += n;
            inflated += n;
            if (observer.onProgress) observer.onProgress(inflated);
        }
    }

  private:
    BackgroundWriter& writer_;
    std::uint8_t* piece_ = nullptr;
    std::uint32_t used_ = 0;
};

// The tool's sink: the calling thread inflates into pieces, the writer makes folders and files.
class WriterSink : public UnpackSink {
  public:
    WriterSink(const String& targetFolder, const ExtractOptions& options,
               const ExtractObserver& observer)
        : options_(options), observer_(observer), writer_(targetFolder), filler_(writer_) {}

    void makeFolder(const String& storedFolder, const String& entryPath) override {
        if (options_.forceDirectories) writer_.makeFolder(storedFolder, entryPath);
    }
    bool fileExists(const String& targetPath) override {
        writer_.drain();  // whether the file exists depends on everything posted before
        return fs::fileExists(targetPath);
    }
    bool announce(const String& targetPath, const Entry& entry) override {
        if (observer_.onFile) observer_.onFile(targetPath, entry.originalSize);
        return true;
    }
    void createFile(const String& relativeFile, const String& entryPath) override {
        writer_.create(relativeFile, entryPath);
    }
    std::int64_t pour(EntryInflater& inflater, const Entry&) override {
        return filler_.inflateEntry(inflater, observer_);
    }
    void finish(const String&, std::int64_t) override { writer_.close(); }
    // Waits for everything posted; raises the writer's error.
    void drain() { writer_.drain(); }

  private:
    const ExtractOptions& options_;
    const ExtractObserver& observer_;
    BackgroundWriter writer_;
    PieceFiller filler_;
};

}  // namespace

void extractArchive(const String& archiveFile, const String& directory,
                    const ExtractOptions& options, const ExtractObserver& observer) {
    TFileStream archive(archiveFile, TFileMode::OpenRead, fs::Share::Read);
    const String targetFolder = fs::includeTrailingDelimiter(directory);
    EntryReader reader(archive);
    WriterSink sink(targetFolder, options, observer);
    try {
        unpackEntries(reader, targetFolder, {options.overwrite, options.relativePaths}, sink);
    } catch (...) {
        // Whatever was posted before this error is done first: a file keeps the blocks
        // inflated before a fault. An error of the writer came earlier in the archive, so it
        // is the one raised.
        sink.drain();
        throw;
    }
    sink.drain();
}

}  // namespace archive
