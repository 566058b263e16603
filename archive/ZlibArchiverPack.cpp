// The packing half of TZlibArchiver: the shared engine (PackEngine.h) with one job on the
// calling thread, each folder in its listing order, and the component's events and flags.

#include <algorithm>
#include <optional>

#include "archive/engine/FileSystem.h"
#include "archive/engine/PackEngine.h"
#include "archive/engine/SourceReader.h"
#include "archive/ZlibArchiver.h"

namespace archive {

namespace {

// Passes writes on and remembers whether one of them came up short (a full disk).
class WriteWatch : public TStream {
  public:
    explicit WriteWatch(TStream& target) : target_(target) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        return target_.Read(buffer, count);
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const std::int64_t n = target_.Write(buffer, count);
        if (n < count) failed = true;
        return n;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        return target_.Seek(offset, origin);
    }
    bool failed = false;

  private:
    TStream& target_;
};

std::vector<SourceFile> listSource(const String& directory, bool recursive) {
    WalkOptions walk;
    walk.recursive = recursive;
    return walkSource(fs::includeTrailingDelimiter(directory), walk).files;
}

}  // namespace

void TZlibArchiver::PackFiles(const std::vector<SourceFile>& Files, TStream& Target,
                              const String& SpillFolder, std::int64_t EntryMemoryBudget) {
    PackSettings settings;
    settings.storePaths = FStorePaths;
    settings.ignoreExclusive = FIgnoreExclusive;
    settings.level = FCompressionLevel;
    settings.entryMemoryBudget = EntryMemoryBudget;
    settings.spillFolder = SpillFolder;
    PackEvents events;
    events.onCompressing = [&](const SourceFile& f) {
        if (FOnCompressingFile) FOnCompressingFile(this, f.fullPath);
    };
    events.afterBlock = [&](const SourceFile&, std::int64_t, std::int64_t position,
                            std::int64_t total) {
        DoProgress(static_cast<std::int32_t>(position), static_cast<std::int32_t>(total));
        waitWhile(FCompressionPause, nullptr);
        return !FTerminateCompress;
    };
    events.onCompressed = [&](const SourceFile& f) {
        if (FOnCompressedFile) FOnCompressedFile(this, f.fullPath);
    };
    events.onSkipped = [&](const SourceFile& f, const String& message) {
        if (FOnFileSkip) FOnFileSkip(this, f.fullPath, u"EFOpenError", message);
    };
    packFiles(Files, settings, events, Target);
}

std::unique_ptr<TMemoryStream> TZlibArchiver::CompressDirectory(const String& Directory,
                                                                bool Recursive) {
    auto archive = std::make_unique<TMemoryStream>();
    PackFiles(listSource(Directory, Recursive), *archive, String(), EntrySpool::kMemoryOnly);
    archive->SetPosition(0);
    return archive;
}

void TZlibArchiver::CompressDirectory(const String& Directory, bool Recursive,
                                      const String& FileName) {
    // Deleted before the walk, so an archive inside the packed folder is not packed into itself.
    fs::deleteFile(FileName);
    const std::vector<SourceFile> files = listSource(Directory, Recursive);
    // The entries go straight to the file, large ones by way of a temporary file beside it, so
    // neither the archive nor one entry is bounded by memory. A failing run removes the file,
    // except after a failed write to it (a full disk), which leaves what was written.
    std::optional<TFileStream> archive(std::in_place, FileName, TFileMode::Create);
    WriteWatch target(*archive);
    try {
        PackFiles(files, target, folderOf(FileName), PackSettings().entryMemoryBudget);
    } catch (...) {
        archive.reset();
        if (!target.failed) fs::deleteFile(FileName);
        throw;
    }
}

}  // namespace archive
