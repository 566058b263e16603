#include "archive/ZlibArchiver.h"

#include <chrono>
#include <new>
#include <thread>

#include "archive/ArchiveFormat.h"
#include "archive/EntryTarget.h"
#include "archive/FileSystem.h"
#include "archive/ZlibStreams.h"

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
        if (used_ + n > kCapacity) flush();
        std::copy(bytes, bytes + n, data_.get() + used_);
        used_ += n;
    }
    void flush() {
        const std::int64_t n = used_;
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

struct TZlibArchiver::UnpackRun {
    String targetFolder;
    platform::TargetGuard guard{String()};
    std::int64_t end = 0;
    bool overwrite = true;
    bool relativePaths = true;
    TMemoryStream entryBuffer;
    EntryInflater inflater;
    std::uint8_t block[kBlockSize];
};

TZlibArchiver::TZlibArchiver(rtl::TComponent* AOwner) : TComponent(AOwner) {}

void TZlibArchiver::SetForceDirectoriesFlag(bool v) {
    FForceDirectoriesFlag = v;
}

void TZlibArchiver::DoProgress(std::int32_t Position, std::int32_t Total) {
    if (FOnProgress) FOnProgress(this, Position, Total);
}

void TZlibArchiver::waitWhile(const std::atomic<bool>& pause,
                              const std::function<void()>& beforeSleep) {
    if (!pause) return;
    if (beforeSleep) beforeSleep();
    while (pause)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TZlibArchiver::DecompressFile(const String& FileName, const String& Directory, bool Overwrite,
                                   bool RelativePaths) {
    TFileStream archive(FileName, TFileMode::OpenRead, fs::Share::Read);
    archive.SetPosition(0);
    DecompressStream(archive, Directory, Overwrite, RelativePaths);
    if (FOnCompletedAction) FOnCompletedAction(this);
}

void TZlibArchiver::DecompressStream(TStream& Stream, const String& Directory, bool Overwrite,
                                     bool RelativePaths) {
    auto run = std::make_unique<UnpackRun>();
    run->targetFolder = fs::includeTrailingDelimiter(Directory);
    run->guard = platform::TargetGuard(run->targetFolder);
    run->end = Stream.Size();
    run->overwrite = Overwrite;
    run->relativePaths = RelativePaths;
    while (Stream.Position() < run->end)
        UnpackEntry(*run, Stream);
}

void TZlibArchiver::UnpackEntry(UnpackRun& run, TStream& Stream) {
    const EntryHeader header = readEntryHeader(Stream);
    const EntryTarget target = entryTarget(header, run.targetFolder, run.relativePaths);

    // The stored folder is made even for entries that are then skipped or flattened.
    if (FForceDirectoriesFlag)
        makeEntryFolder(run.guard, relativePath(header), target.storedFolder);

    // Refuse a size the archive cannot hold before taking memory for it.
    if (header.compressedSize > run.end - Stream.Position()) throw EReadError();
    run.entryBuffer.LoadFrom(Stream, header.compressedSize);

    if (!run.overwrite && fs::fileExists(target.targetPath)) return;

    bool writeFile = true;
    if (FOnDecompressingFile) FOnDecompressingFile(this, target.targetPath, writeFile);
    std::unique_ptr<BufferedTarget> output;
    if (writeFile)
        output = std::make_unique<BufferedTarget>(
            createEntryFile(run.guard, relativePath(header), target.relativeFile));

    run.inflater.begin(run.entryBuffer.Memory(), header.compressedSize);
    std::int64_t written = 0;
    std::uint32_t inflated = 0;
    std::uint32_t n = 0;
    do {
        n = run.inflater.request(run.block, kBlockSize);
        if (output) {
            output->write(run.block, n);
            written += n;
            DoProgress(static_cast<std::int32_t>(written),
                       static_cast<std::int32_t>(header.originalSize));
            waitWhile(FDecompressionPause, [&] { output->flush(); });
        }
        inflated += n;
    } while (n != 0 && !FTerminateDecompress);

    if (output) output->flush();
    if (FOnDecompressedFile) FOnDecompressedFile(this, target.targetPath, inflated);
    if (output) output->close();
}

void TZlibArchiver::ListStoredFiles(const String& FileName, std::vector<String>& FileList) {
    TFileStream archive(FileName, TFileMode::OpenRead, fs::Share::Read);
    const std::int64_t end = archive.Size();
    std::int64_t position = archive.Position();
    while (position < end) {
        const EntryHeader header = readEntryHeader(archive);
        FileList.push_back(relativePath(header));
        position = archive.Position() + header.compressedSize;
        if (position >= end) break;
        archive.SetPosition(position);
    }
}

}  // namespace archive
