#include "archive/ArchiveTools.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "archive/ArchiveFormat.h"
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

std::vector<ListedEntry> listEntries(const String& archiveFile) {
    TFileStream archive(archiveFile, TFileMode::OpenRead, fs::Share::Read);
    const std::int64_t end = archive.Size();
    std::vector<ListedEntry> entries;
    while (archive.Position() < end) {
        const EntryHeader h = readEntryHeader(archive);
        entries.push_back({relativePath(h), h.originalSize, h.compressedSize});
        const std::int64_t next = archive.Position() + h.compressedSize;
        if (next >= end) break;
        archive.SetPosition(next);
    }
    return entries;
}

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

namespace {

struct IndexedEntry {
    EntryHeader header;
    std::int64_t dataOffset = 0;
};

struct Verifier {
    explicit Verifier(const String& archiveFile)
        : file(archiveFile, TFileMode::OpenRead, fs::Share::Read), output(new std::uint8_t[kOut]) {}
    static constexpr std::uint32_t kOut = 256 * 1024;
    TFileStream file;
    TMemoryStream data;
    EntryInflater inflater;
    std::unique_ptr<std::uint8_t[]> output;
};

struct Verdict {
    String problem;
    std::int64_t inflated = 0;
};

Verdict verifyEntry(Verifier& v, const IndexedEntry& e) {
    Verdict verdict;
    try {
        checkEntryPath(fs::fromAnsi(e.header.folder), fs::fromAnsi(e.header.name));
    } catch (const EUnsafeEntryPath& ex) {
        verdict.problem = ex.Message();
        return verdict;
    }
    if (e.header.compressedSize == 0) return verdict;  // an empty file: no stream at all
    v.file.SetPosition(e.dataOffset);
    v.data.LoadFrom(v.file, e.header.compressedSize);
    v.inflater.begin(v.data.Memory(), e.header.compressedSize);
    try {
        while (std::uint32_t n = v.inflater.request(v.output.get(), Verifier::kOut))
            verdict.inflated += n;
    } catch (const ECompressionError& ex) {
        verdict.problem = ex.Message();
        return verdict;
    }
    if (!v.inflater.finished())
        verdict.problem = u"zlib stream cut short inside its data field";
    else if (v.inflater.unusedInput() != 0)
        verdict.problem = u"bytes behind the end of the zlib stream";
    return verdict;
}

}  // namespace

VerifyStats verifyArchive(const String& archiveFile, unsigned jobs,
                          const VerifyObserver& observer) {
    VerifyStats stats;
    std::vector<IndexedEntry> index;
    String cutEntry;  // an entry whose data runs past the end
    {
        TFileStream scan(archiveFile, TFileMode::OpenRead, fs::Share::Read);
        const std::int64_t end = scan.Size();
        while (scan.Position() < end) {
            IndexedEntry e;
            try {
                e.header = readEntryHeader(scan);
            } catch (const EReadError&) {
                stats.structuralProblem = u"archive ends inside an entry header";
                break;
            }
            e.dataOffset = scan.Position();
            if (e.header.compressedSize > end - e.dataOffset) {
                cutEntry = relativePath(e.header);
                stats.structuralProblem = u"archive ends inside the data of " + cutEntry;
                break;
            }
            index.push_back(e);
            scan.SetPosition(e.dataOffset + e.header.compressedSize);
        }
    }

    // A verdict is small: the workers may run as far ahead as they like (a count would stall
    // them behind one large entry).
    runOrdered<std::unique_ptr<Verifier>, Verdict>(
        index.size(), std::max(1u, jobs), index.size(),
        [&] { return std::make_unique<Verifier>(archiveFile); },
        [&](std::unique_ptr<Verifier>& v, std::size_t i) { return verifyEntry(*v, index[i]); },
        [&](std::size_t i, Verdict& verdict) {
            ++stats.entries;
            stats.bytesInflated += verdict.inflated;
            if (!verdict.problem.empty()) ++stats.failed;
            if (observer.onEntry) observer.onEntry(relativePath(index[i].header), verdict.problem);
        },
        nullptr);

    if (!cutEntry.empty()) {
        ++stats.entries;
        ++stats.failed;
        if (observer.onEntry)
            observer.onEntry(cutEntry, u"archive ends inside its data (Stream-Lesefehler)");
    }
    return stats;
}

}  // namespace archive
