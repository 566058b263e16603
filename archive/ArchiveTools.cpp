#include "archive/ArchiveTools.h"

#include <memory>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/FileSystem.h"
#include "archive/OrderedWork.h"
#include "archive/ZlibStreams.h"

namespace archive {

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
    OrderedJobs<std::unique_ptr<Verifier>, Verdict> work;
    work.makeState = [&] { return std::make_unique<Verifier>(archiveFile); };
    work.produce = [&](std::unique_ptr<Verifier>& v, std::size_t i) {
        return verifyEntry(*v, index[i]);
    };
    work.consume = [&](std::size_t i, Verdict& verdict) {
        ++stats.entries;
        stats.bytesInflated += verdict.inflated;
        if (!verdict.problem.empty()) ++stats.failed;
        if (observer.onEntry) observer.onEntry(relativePath(index[i].header), verdict.problem);
    };
    runOrdered(index.size(), std::max(1u, jobs), work);

    if (!cutEntry.empty()) {
        ++stats.entries;
        ++stats.failed;
        if (observer.onEntry)
            observer.onEntry(cutEntry, u"archive ends inside its data (Stream-Lesefehler)");
    }
    return stats;
}

}  // namespace archive
