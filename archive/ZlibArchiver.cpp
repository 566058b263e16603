/*
 * Unpacks archives for the component. DecompressStream puts an EntryReader over the stream and a
 * FileSink into unpackEntries, which drives the sink for each entry: make the folder, check for an
 * existing file, announce, create the file, pour the inflated blocks, finish. The sink writes
 * through a 128 KiB BufferedTarget and passes progress, pause and stop through the owner's events
 * and atomic flags. DecompressFile wraps this around an opened file and adds OnCompletedAction.
 * ListStoredFiles reads headers only.
 */
#include "archive/ZlibArchiver.h"

#include <chrono>
#include <new>
#include <optional>
#include <thread>

#include "archive/engine/EntryReader.h"
#include "archive/engine/EntryTarget.h"
#include "archive/engine/FileSystem.h"
#include "archive/engine/Unpack.h"
#include "archive/engine/ZlibStreams.h"

namespace archive {

namespace {

// The target file, written through a buffer: writing every 1024-byte block straight to the
// system would cost half again the time of the whole unpacking. The buffer is emptied before
// each pause and when the file is done, so what is on disk then is all that was reported.
class BufferedTarget {
  public:
    static constexpr std::int64_t kCapacity = 128 * 1024;

    explicit BufferedTarget(fs::File file)
        : file_(std::move(file)), data_(new std::uint8_t[kCapacity]) {}
    BufferedTarget(const BufferedTarget&) = delete;
    BufferedTarget& operator=(const BufferedTarget&) = delete;
    // On an error path: keep what can be kept, raise nothing.
    ~BufferedTarget() {
        if (file_.isOpen()) file_.write(data_.get(), used_);
    }

    void write(const std::uint8_t* bytes, std::int64_t n) {
        // n comes from pour and is at most kBlockSize, so it always fits after a flush. For
        // example, with used_ at 131000, adding 1024 bytes passes 131072, so the buffer is flushed
        // first.
        if (used_ + n > kCapacity) flush();
        std::copy(bytes, bytes + n, data_.get() + used_);
        used_ += n;
    }
    void flush() {
        const std::int64_t n = used_;
        // Cleared before the write, so that after a failed write throws, the destructor does not
        // write the same bytes a second time.
        used_ = 0;
        if (n > 0 && file_.write(data_.get(), n) != n) throw EWriteError();
    }
    void close() {
        flush();
        file_.close();
    }

  private:
    fs::File file_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::int64_t used_ = 0;
};

}  // namespace

TZlibArchiver::TZlibArchiver(rtl::TComponent* AOwner) : TComponent(AOwner) {}

void TZlibArchiver::SetForceDirectoriesFlag(bool v) {
    FForceDirectoriesFlag = v;
}

void TZlibArchiver::DoProgress(std::int32_t Position, std::int32_t Total) {
    if (FOnProgress) FOnProgress(this, Position, Total);
}

void TZlibArchiver::waitWhile(const std::atomic<bool>& pause,
                              const std::function<void()>& beforeSleep) {
    // Returns at once when there is no pause, so beforeSleep (the flush in pour) runs once per
    // pause and not after every block.
    if (!pause) return;
    if (beforeSleep) beforeSleep();
    while (pause)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TZlibArchiver::DecompressFile(const String& FileName, const String& Directory, bool Overwrite,
                                   bool RelativePaths) {
    TFileStream archive(FileName, TFileMode::OpenRead, fs::Share::Read);
    // DecompressStream reads from the stream's current position, so the archive is read from its
    // start.
    archive.SetPosition(0);
    DecompressStream(archive, Directory, Overwrite, RelativePaths);
    // Reached only when DecompressStream returns without throwing.
    if (FOnCompletedAction) FOnCompletedAction(this);
}

// The component's sink: files written on the calling thread through a buffer, with
// OnDecompressingFile, OnProgress after every write block, OnDecompressedFile, and the pause and
// stop flags tested after every block.
class TZlibArchiver::FileSink : public UnpackSink {
  public:
    FileSink(TZlibArchiver& owner, const String& targetFolder)
        : owner_(owner), guard_(targetFolder) {}

    void makeFolder(const String& storedFolder, const String& entryPath) override {
        if (owner_.FForceDirectoriesFlag) makeEntryFolder(guard_, entryPath, storedFolder);
    }
    bool fileExists(const String& targetPath) override { return fs::fileExists(targetPath); }
    bool announce(const String& targetPath, const Entry&) override {
        bool writeFile = true;
        if (owner_.FOnDecompressingFile)
            owner_.FOnDecompressingFile(&owner_, targetPath, writeFile);
        return writeFile;
    }
    void createFile(const String& relativeFile, const String& entryPath) override {
        output_.emplace(createEntryFile(guard_, entryPath, relativeFile));
    }
    std::int64_t pour(EntryInflater& inflater, const Entry& entry) override {
        std::int64_t written = 0;
        std::uint32_t inflated = 0;
        std::uint32_t n = 0;
        do {
            n = inflater.request(block_, kBlockSize);
            // With no target file for this entry, blocks are inflated and counted but not written,
            // and no progress is reported.
            if (output_) {
                output_->write(block_, n);
                written += n;
                // Position counts bytes written in this entry. Total is the header's original
                // size. A 2500-byte entry reports 1024, 2048, 2500, then 2500 again for the final
                // empty block.
                owner_.DoProgress(static_cast<std::int32_t>(written),
                                  static_cast<std::int32_t>(entry.originalSize));
                owner_.waitWhile(owner_.FDecompressionPause, [&] { output_->flush(); });
            }
            inflated += n;
        } while (n != 0 && !owner_.FTerminateDecompress);
        // Flushed so the file holds every inflated byte before OnDecompressedFile is raised.
        if (output_) output_->flush();
        return inflated;
    }
    void finish(const String& targetPath, std::int64_t inflated) override {
        if (owner_.FOnDecompressedFile)
            owner_.FOnDecompressedFile(&owner_, targetPath, static_cast<std::uint32_t>(inflated));
        if (output_) output_->close();
        // Cleared so the next entry has no target until its own createFile.
        output_.reset();
    }

  private:
    TZlibArchiver& owner_;
    platform::TargetGuard guard_;
    std::optional<BufferedTarget> output_;
    std::uint8_t block_[kBlockSize];
};

void TZlibArchiver::DecompressStream(TStream& Stream, const String& Directory, bool Overwrite,
                                     bool RelativePaths) {
    // The trailing delimiter lets relative entry paths be appended directly.
    const String targetFolder = fs::includeTrailingDelimiter(Directory);
    EntryReader reader(Stream);
    UnpackSettings settings;
    settings.overwrite = Overwrite;
    settings.relativePaths = RelativePaths;
    auto sink = std::make_unique<FileSink>(*this, targetFolder);
    unpackEntries(reader, targetFolder, settings, *sink);
}

void TZlibArchiver::ListStoredFiles(const String& FileName, std::vector<String>& FileList) {
    TFileStream archive(FileName, TFileMode::OpenRead, fs::Share::Read);
    EntryReader reader(archive);
    Entry entry;
    // Each call to next skips whatever data of the previous entry was left unread.
    while (reader.next(entry))
        FileList.push_back(entry.relativePath);
}

}  // namespace archive
