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
#include "archive/EntryTarget.h"
#include "archive/ZlibArchiver.h"
#include "archive/ZlibStreams.h"

namespace archive {

namespace {

// Carries out file work in the order it is posted, on a thread of its own. After its first
// error it carries out nothing more; that error is raised to the poster by the next call that
// waits for it (freePiece, drain).
class BackgroundWriter {
  public:
    static constexpr std::uint32_t kPieceSize = 256 * 1024;
    static constexpr std::size_t kPieces = 16;

    explicit BackgroundWriter(const String& targetFolder)
        : targetFolder_(targetFolder), guard_(targetFolder) {
        for (auto& piece : pieces_) {
            piece.reset(new std::uint8_t[kPieceSize]);
            free_.push_back(piece.get());
        }
        thread_ = std::thread([this] { run(); });
    }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    // Lets the thread finish what was posted (or skip it after an error), then joins it.
    ~BackgroundWriter() {
        post(Command(Command::Quit));
        thread_.join();
    }

    void makeFolder(const EntryHeader& header, const String& storedFolder) {
        post(Command(Command::MakeFolder, header, storedFolder));
    }
    void create(const EntryHeader& header, const String& relativeFile) {
        post(Command(Command::Create, header, relativeFile));
    }
    // A piece of kPieceSize bytes to fill; waits while all are on their way.
    std::uint8_t* freePiece() {
        std::unique_lock lock(mutex_);
        waitForWriter(lock, [&] { return !free_.empty() || error_; });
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
    }
    void close() { post(Command(Command::Close)); }
    // Waits until everything posted is done; raises the writer's error if it met one.
    void drain() {
        std::unique_lock lock(mutex_);
        waitForWriter(lock, [&] { return done_ == posted_ || error_; });
        if (error_) std::rethrow_exception(error_);
    }

  private:
    struct Command {
        enum Kind { MakeFolder, Create, Write, Close, Release, Quit };
        explicit Command(Kind k, EntryHeader h = {}, String p = {})
            : kind(k), header(std::move(h)), path(std::move(p)) {}

        Kind kind;
        EntryHeader header;
        String path;
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        std::uint8_t* piece = nullptr;
    };

    // Wakes the writer only when it sleeps (the queue was empty) and the poster only when it
    // waits: a wake-up is a system call, and there are several commands per file.
    void post(Command c) {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            wake = queue_.empty();
            queue_.push_back(std::move(c));
            ++posted_;
        }
        if (wake) workPosted_.notify_one();
    }

    template <class Ready>
    void waitForWriter(std::unique_lock<std::mutex>& lock, Ready ready) {
        posterWaits_ = true;
        workDone_.wait(lock, ready);
        posterWaits_ = false;
    }

    void run() {
        for (;;) {
            Command c(Command::Quit);
            {
                std::unique_lock lock(mutex_);
                workPosted_.wait(lock, [&] { return !queue_.empty(); });
                c = std::move(queue_.front());
                queue_.pop_front();
            }
            if (c.kind == Command::Quit) return;
            std::exception_ptr error;
            if (!failed_) {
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
                if (c.piece) free_.push_back(c.piece);
                if (error) error_ = error;
                ++done_;
                wake = posterWaits_;
            }
            if (wake) workDone_.notify_one();
        }
    }

    void execute(const Command& c) {
        switch (c.kind) {
            case Command::MakeFolder:
                makeEntryFolder(guard_, relativePath(c.header), c.path);
                break;
            case Command::Create:
                file_.emplace(createEntryFile(guard_, relativePath(c.header), c.path));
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
    const String targetFolder_;
    platform::TargetGuard guard_;
    std::optional<fs::File> file_;
    bool failed_ = false;

    std::unique_ptr<std::uint8_t[]> pieces_[kPieces];
    std::mutex mutex_;
    std::condition_variable workPosted_;
    std::condition_variable workDone_;
    bool posterWaits_ = false;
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

    // Inflates the whole entry into pieces and posts their writes.
    void inflateEntry(EntryInflater& inflater, const ExtractObserver& observer) {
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
            if (n == 0) return;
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

}  // namespace

void extractArchive(const String& archiveFile, const String& directory,
                    const ExtractOptions& options, const ExtractObserver& observer) {
    TFileStream archive(archiveFile, TFileMode::OpenRead, fs::Share::Read);
    const String targetFolder = fs::includeTrailingDelimiter(directory);
    const std::int64_t end = archive.Size();
    TMemoryStream entryBuffer;
    EntryInflater inflater;
    BackgroundWriter writer(targetFolder);
    PieceFiller filler(writer);
    try {
        while (archive.Position() < end) {
            const EntryHeader header = readEntryHeader(archive);
            const EntryTarget target = entryTarget(header, targetFolder, options.relativePaths);
            if (options.forceDirectories) writer.makeFolder(header, target.storedFolder);

            // Refuse a size the archive cannot hold before taking memory for it.
            if (header.compressedSize > end - archive.Position()) throw EReadError();
            entryBuffer.LoadFrom(archive, header.compressedSize);

            if (!options.overwrite) {
                // Whether the file exists depends on everything posted before.
                writer.drain();
                if (fs::fileExists(target.targetPath)) continue;
            }
            if (observer.onFile) observer.onFile(target.targetPath, header.originalSize);
            writer.create(header, target.relativeFile);
            inflater.begin(entryBuffer.Memory(), header.compressedSize);
            filler.inflateEntry(inflater, observer);
            writer.close();
        }
    } catch (...) {
        // Whatever was posted before this error is done first: a file keeps the blocks
        // inflated before a fault. An error of the writer came earlier in the archive, so it
        // is the one raised.
        writer.drain();
        throw;
    }
    writer.drain();
}

}  // namespace archive
