// The packing half of TZlibArchiver: walk a folder depth-first in the file system's listing
// order and append one entry per non-empty file to an in-memory archive.

#include <algorithm>

#include "archive/ArchiveFormat.h"
#include "archive/FileSystem.h"
#include "archive/Paths.h"
#include "archive/SourceReader.h"
#include "archive/ZlibArchiver.h"
#include "archive/ZlibStreams.h"

namespace archive {

struct TZlibArchiver::PackRun {
    PackRun(String directory, bool recursive, int level, TStream& archive)
        : directory(std::move(directory)),
          recursive(recursive),
          deflater(level),
          archive(archive) {}

    String directory;  // with its trailing delimiter, or "" for the current folder
    bool recursive;
    EntryDeflater deflater;
    TStream& archive;
};

std::unique_ptr<TMemoryStream> TZlibArchiver::CompressDirectory(const String& Directory,
                                                                bool Recursive) {
    auto archive = std::make_unique<TMemoryStream>();
    PackRun run(fs::includeTrailingDelimiter(Directory), Recursive, FCompressionLevel, *archive);
    AddDirectoryEntries(run, String());
    archive->SetPosition(0);
    return archive;
}

void TZlibArchiver::CompressDirectory(const String& Directory, bool Recursive,
                                      const String& FileName) {
    fs::deleteFile(FileName);
    const std::unique_ptr<TMemoryStream> archive = CompressDirectory(Directory, Recursive);
    archive->SaveToFile(FileName);
}

void TZlibArchiver::AddDirectoryEntries(PackRun& run, const String& RelativeFolder) {
    // Collect the level first: the find handle then stays open only while listing, and
    // recursion keeps the depth-first order all the same.
    std::vector<fs::DirEntry> items;
    fs::listDirectory(run.directory + RelativeFolder,
                      [&](const fs::DirEntry& e) { items.push_back(e); });
    for (const fs::DirEntry& item : items) {
        if (item.name == u"." || item.name == u"..") continue;
        if (item.isDirectory) {
            if (run.recursive) AddDirectoryEntries(run, RelativeFolder + item.name + u'\\');
            continue;
        }
        const String fullPath = displayPath(run.directory + RelativeFolder + item.name);
        try {
            AddFileEntry(run, item.name, RelativeFolder, fullPath, run.archive);
        } catch (const EFOpenError& e) {
            if (FOnFileSkip) FOnFileSkip(this, fullPath, u"EFOpenError", e.Message());
        }
    }
}

void TZlibArchiver::AddFileEntry(PackRun& run, const String& FileName, const String& RelativeFolder,
                                 const String& FullPath, TStream& Target) {
    SourceReader source(FullPath, FIgnoreExclusive);
    const std::int64_t total = source.size();
    if (total == 0) return;

    TMemoryStream entryBuffer;
    if (FOnCompressingFile) FOnCompressingFile(this, FullPath);
    compressEntry(source, run.deflater, entryBuffer, [&](std::int64_t position) {
        DoProgress(static_cast<std::int32_t>(position), static_cast<std::int32_t>(total));
        waitWhile(FCompressionPause, nullptr);
        return !FTerminateCompress;
    });
    if (FOnCompressedFile) FOnCompressedFile(this, FullPath);

    WriteEntryHeader(Target, FStorePaths ? RelativeFolder : String(), FileName,
                     static_cast<std::uint32_t>(total),
                     static_cast<std::uint32_t>(entryBuffer.Size()));
    Target.WriteBuffer(entryBuffer.Memory(), entryBuffer.Size());
}

void TZlibArchiver::WriteEntryHeader(TStream& Target, const String& Folder, const String& FileName,
                                     std::uint32_t OriginalSize, std::uint32_t CompressedSize) {
    writeEntryHeader(Target, fs::toAnsi(Folder), fs::toAnsi(FileName), OriginalSize,
                     CompressedSize);
}

}  // namespace archive
