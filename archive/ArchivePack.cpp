// The tool's packer: the component's walk and entry layout, with files compressed on several
// threads and entries streamed, in order, to a temporary file beside the archive.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveTools.h"
#include "archive/FileSystem.h"
#include "archive/OrderedWork.h"
#include "archive/Paths.h"
#include "archive/SourceReader.h"
#include "archive/ZlibStreams.h"

namespace archive {

namespace {

// One file found by the walk, in the component's depth-first listing order.
struct SourceFile {
    String name;
    String relativeFolder;  // "Sub\Deep\" or ""
    String fullPath;
};

void walk(const String& directory, const String& relativeFolder, bool recursive,
          std::vector<SourceFile>& out) {
    std::vector<fs::DirEntry> items;
    fs::listDirectory(directory + relativeFolder,
                      [&](const fs::DirEntry& e) { items.push_back(e); });
    for (const fs::DirEntry& item : items) {
        if (item.name == u"." || item.name == u"..") continue;
        if (item.isDirectory) {
            if (recursive) walk(directory, relativeFolder + item.name + u'\\', true, out);
            continue;
        }
        out.push_back(
            {item.name, relativeFolder, displayPath(directory + relativeFolder + item.name)});
    }
}

bool survivesCodePage(const String& text) {
    return fs::fromAnsi(fs::toAnsi(text)) == text;
}

struct Compressed {
    bool skipped = false;
    String skipMessage;
    std::uint32_t originalSize = 0;
    std::unique_ptr<TMemoryStream> data;  // null for an empty file
};

// Removes the file on every path unless released.
class TemporaryFile {
  public:
    explicit TemporaryFile(String path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) fs::deleteFile(path_);
    }
    void release() { path_.clear(); }

  private:
    String path_;
};

}  // namespace

unsigned defaultJobs() {
    return std::max(1u, std::thread::hardware_concurrency());
}

PackStats packDirectory(const String& directory, const String& archiveFile,
                        const PackOptions& options, const PackObserver& observer) {
    fs::deleteFile(archiveFile);
    std::vector<SourceFile> files;
    walk(fs::includeTrailingDelimiter(directory), String(), options.recursive, files);
    if (observer.onPlanned) observer.onPlanned(files.size());

    // The walk is over before the temporary file exists, so it can never pack itself.
    const String temporary = archiveFile + u".partial";
    TemporaryFile cleanup(temporary);
    PackStats stats;
    std::atomic<std::int64_t> bytesRead{0};
    {
        TFileStream out(temporary, TFileMode::Create);
        const unsigned jobs = std::max(1u, options.jobs);
        // Workers run ahead of the writer as far as 8 MiB of finished entries allow, not by a
        // count: a count stalls them behind one large file while small ones could go on.
        constexpr std::size_t kAheadBudget = 8 * 1024 * 1024;
        runOrdered<std::unique_ptr<EntryDeflater>, Compressed>(
            files.size(), jobs, files.size(),
            [&] { return std::make_unique<EntryDeflater>(options.level); },
            [&](std::unique_ptr<EntryDeflater>& deflater, std::size_t i) {
                Compressed c;
                try {
                    SourceReader source(files[i].fullPath, options.ignoreExclusive);
                    const std::int64_t total = source.size();
                    if (total == 0) return c;
                    c.originalSize = static_cast<std::uint32_t>(total);
                    c.data = std::make_unique<TMemoryStream>();
                    std::int64_t seen = 0;
                    compressEntry(source, *deflater, *c.data, [&](std::int64_t position) {
                        bytesRead += position - seen;
                        seen = position;
                        return true;
                    });
                } catch (const EFOpenError& e) {
                    c.skipped = true;
                    c.skipMessage = e.Message();
                }
                return c;
            },
            [&](std::size_t i, Compressed& c) {
                const SourceFile& f = files[i];
                if (c.skipped) {
                    if (observer.onFileSkipped) observer.onFileSkipped(f.fullPath, c.skipMessage);
                    return;
                }
                if (c.data) {
                    const String folder = options.storePaths ? f.relativeFolder : String();
                    if (observer.onLossyName &&
                        (!survivesCodePage(folder) || !survivesCodePage(f.name)))
                        observer.onLossyName(f.fullPath);
                    writeEntryHeader(out, fs::toAnsi(folder), fs::toAnsi(f.name), c.originalSize,
                                     static_cast<std::uint32_t>(c.data->Size()));
                    out.WriteBuffer(c.data->Memory(), c.data->Size());
                    ++stats.entries;
                }
                if (observer.onFileDone) observer.onFileDone(f.fullPath);
            },
            [&] {
                if (observer.onBytes) observer.onBytes(bytesRead);
            },
            [](const Compressed& c) -> std::size_t { return c.data ? c.data->Size() : 0; },
            kAheadBudget);

        stats.archiveSize = out.Size();
    }  // closed before the rename
    stats.bytesRead = bytesRead;
    if (!fs::renameFile(temporary, archiveFile))
        throw EFCreateError(fs::expandFileName(archiveFile), fs::lastErrorText());
    cleanup.release();
    if (observer.onBytes) observer.onBytes(stats.bytesRead);
    return stats;
}

}  // namespace archive
