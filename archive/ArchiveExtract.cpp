// Unpacking on two threads: the calling thread reads the archive and inflates, a writer thread
// makes the folders and files and writes them. Inflating is the larger share of the work, so
// writing comes almost for free: what one thread would do one step after the other overlaps.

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
        changed_.wait(lock, [&] { return !free_.empty() || error_; });
        if (error_) std::rethrow_exception(error_);
        std::uint8_t* piece = free_.back();
        free_.pop_back();
        return piece;
    }
    // Writes `size` bytes of the piece to the created file and takes the piece back.
    void write(std::uint8_t* piece, std::uint32_t size) {
        Command c(Command::Write);
        c.piece = piece;
        c.size = size;
        post(std::move(c));
    }
    void close() { post(Command(Command::Close)); }
    // Waits until everything posted is done; raises the writer's error if it met one.
    void drain() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ == posted_ || error_; });
        if (error_) std::rethrow_exception(error_);
    }

  private:
    struct Command {
        enum Kind { MakeFolder, Create, Write, Close, Quit };
        explicit Command(Kind k, EntryHeader h = {}, String p = {})
            : kind(k), header(std::move(h)), path(std::move(p)) {}

        Kind kind;
        EntryHeader header;
        String path;
        std::uint8_t* piece = nullptr;
        std::uint32_t size = 0;
    };

    void post(Command c) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(c));
            ++posted_;
        }
        changed_.notify_all();
    }

    void run() {
        for (;;) {
            Command c(Command::Quit);
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !queue_.empty(); });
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
            {
                std::lock_guard lock(mutex_);
                if (c.piece) free_.push_back(c.piece);
                if (error) error_ = error;
                ++done_;
            }
            changed_.notify_all();
        }
    }

    void execute(const Command& c) {
        switch (c.kind) {
            case Command::MakeFolder:
                makeEntryFolder(guard_, targetFolder_, c.header, c.path);
                break;
            case Command::Create:
                file_.emplace(createEntryFile(guard_, c.header, c.path));
                break;
            case Command::Write:
                if (c.size > 0 && file_->write(c.piece, c.size) != c.size) throw EWriteError();
                break;
            case Command::Close:
                file_.reset();
                break;
            case Command::Quit:
                break;
        }
    }

    // Used by the writer thread only.
    const String targetFolder_;
    fs::FolderGuard guard_;
    std::optional<fs::File> file_;
    bool failed_ = false;

    std::unique_ptr<std::uint8_t[]> pieces_[kPieces];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Command> queue_;
    std::vector<std::uint8_t*> free_;
    std::uint64_t posted_ = 0;
    std::uint64_t done_ = 0;
    std::exception_ptr error_;
    std::thread thread_;  // last: starts once everything above exists
};

void inflateEntry(EntryInflater& inflater, BackgroundWriter& writer,
                  const ExtractObserver& observer) {
    std::int64_t inflated = 0;
    for (;;) {
        std::uint8_t* piece = writer.freePiece();
        const std::uint32_t n =
            inflater.requestBlocks(piece, BackgroundWriter::kPieceSize, TZlibArchiver::kBlockSize);
        writer.write(piece, n);
        if (n == 0) return;
        inflated += n;
        if (observer.onProgress) observer.onProgress(inflated);
    }
}

}  // namespace

void extractArchive(const String& archiveFile, const String& directory,
                    const ExtractOptions& options, const ExtractObserver& observer) {
    TFileStream archive(archiveFile, TFileMode::OpenRead, fs::Share::Read);
    const String targetFolder = fs::includeTrailingDelimiter(directory);
    const std::int64_t end = archive.Size();
    TMemoryStream entryBuffer;
    EntryInflater inflater;
    BackgroundWriter writer(targetFolder);
    try {
        while (archive.Position() < end) {
            const EntryHeader header = readEntryHeader(archive);
            const EntryTarget target = entryTarget(header, targetFolder, options.relativePaths);
            if (options.forceDirectories) writer.makeFolder(header, target.storedFolder);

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
            inflateEntry(inflater, writer, observer);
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
