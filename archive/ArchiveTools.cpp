/*
 * Lists and checks archives by reading entry headers in order with EntryReader and refusing paths
 * through checkEntryPath. listArchive only reads headers and stops at the first structural fault.
 * verifyArchive also inflates every entry and throws the output away. With one job it inflates
 * from the main reader as it goes. With more jobs it gathers batches of entries and hands them to
 * workers that each hold their own handle on the archive, while results are recorded in archive
 * order.
 */
#include "archive/ArchiveTools.h"

#include <memory>
#include <vector>

#include "archive/engine/ArchiveFormat.h"
#include "archive/engine/EntryReader.h"
#include "archive/engine/FileSystem.h"
#include "archive/engine/OrderedWork.h"
#include "archive/engine/ZlibStreams.h"

namespace archive {

// The entry is handed to onEntry before dataFits is checked, so an entry whose data runs past the
// end is still listed; then listing stops.
ListStats listArchive(const String& archiveFile,
                      const std::function<void(const ListedEntry&)>& onEntry) {
    TFileStream archive(archiveFile, TFileMode::OpenRead, fs::Share::Read);
    EntryReader reader(archive);
    ListStats stats;
    Entry entry;
    try {
        while (reader.next(entry)) {
            ListedEntry listed{entry.relativePath, entry.originalSize, entry.compressedSize, {}};
            // A refused path is only recorded in the listed entry and counted; listing goes on.
            try {
                checkEntryPath(entry.folder, entry.name);
            } catch (const EUnsafeEntryPath& e) {
                listed.problem = e.Message();
                ++stats.refused;
            }
            ++stats.entries;
            if (onEntry) onEntry(listed);
            if (!reader.dataFits()) {
                stats.structuralProblem = u"archive ends inside the data of " + entry.relativePath;
                break;
            }
        }
    } catch (const EReadError&) {
        stats.structuralProblem = u"archive ends inside an entry header";
    }
    return stats;
}

namespace {

struct Verdict {
    String problem;
    std::int64_t inflated = 0;
};

// What one thread needs to test entries: the inflater and a block for its output.
struct EntryTester {
    // 256 KiB of inflated output per request; the bytes are only counted, never kept.
    static constexpr std::uint32_t kOut = 256 * 1024;
    EntryInflater inflater;
    std::unique_ptr<std::uint8_t[]> output{new std::uint8_t[kOut]};

    // Tests the entry whose data `data` hands out.
    Verdict test(const Entry& entry, EntryData& data) {
        Verdict verdict;
        try {
            checkEntryPath(entry.folder, entry.name);
        } catch (const EUnsafeEntryPath& ex) {
            verdict.problem = ex.Message();
            return verdict;
        }
        // A size of 0 means there is no zlib stream to test, so the entry passes with 0 bytes
        // inflated.
        if (entry.compressedSize == 0) return verdict;  // an empty file: no stream at all
        inflater.begin(data);
        try {
            // The loop ends when a request yields 0 bytes; finished() then tells whether the
            // stream really ended or the data ran out.
            while (std::uint32_t n = inflater.request(output.get(), kOut))
                verdict.inflated += n;
        } catch (const ECompressionError& ex) {
            verdict.problem = ex.Message();
            return verdict;
        }
        if (!inflater.finished())
            verdict.problem = u"zlib stream cut short inside its data field";
        else if (inflater.unusedInput() != 0)
            verdict.problem = u"bytes behind the end of the zlib stream";
        return verdict;
    }
};

// A worker of a parallel test: the archive opened once more, read at each entry's data.
struct TestWorker {
    // Each worker opens the archive again, so its seeks never move the main reader that walks the
    // headers.
    explicit TestWorker(const String& archiveFile)
        : file(archiveFile, TFileMode::OpenRead, fs::Share::Read), reader(file) {}
    TFileStream file;
    EntryReader reader;
    EntryTester tester;
};

// Entries a parallel test reads ahead of the workers: bounds memory whatever the entry count.
constexpr std::size_t kBatch = 1024;

}  // namespace

VerifyStats verifyArchive(const String& archiveFile, unsigned jobs,
                          const VerifyObserver& observer) {
    VerifyStats stats;
    auto record = [&](const Entry& entry, const Verdict& verdict) {
        ++stats.entries;
        stats.bytesInflated += verdict.inflated;
        if (!verdict.problem.empty()) ++stats.failed;
        if (observer.onEntry) observer.onEntry(entry.relativePath, verdict.problem);
    };
    TFileStream archive(archiveFile, TFileMode::OpenRead, fs::Share::Read);
    EntryReader reader(archive);
    EntryTester tester;
    std::vector<Entry> batch;
    // Tests the entries gathered so far on `jobs` threads, reporting in archive order.
    auto runBatch = [&] {
        // makeState gives each thread its own TestWorker, built with the lambda.
        OrderedJobs<std::unique_ptr<TestWorker>, Verdict> work;
        work.makeState = [&] { return std::make_unique<TestWorker>(archiveFile); };
        work.produce = [&](std::unique_ptr<TestWorker>& w, std::size_t i) {
            // The worker's reader is moved to this entry's data before the tester pulls from it.
            w->reader.seekData(batch[i]);
            return w->tester.test(batch[i], w->reader);
        };
        work.consume = [&](std::size_t i, Verdict& verdict) { record(batch[i], verdict); };
        runOrdered(batch.size(), jobs, work);
        batch.clear();
    };
    Entry entry;
    for (;;) {
        try {
            if (!reader.next(entry)) break;
        } catch (const EReadError&) {
            stats.structuralProblem = u"archive ends inside an entry header";
            break;
        }
        // The batch gathered so far is reported first, so the cut entry comes after the entries
        // before it; it then counts as one more failed entry and the run ends.
        if (!reader.dataFits()) {
            stats.structuralProblem = u"archive ends inside the data of " + entry.relativePath;
            if (!batch.empty()) runBatch();
            ++stats.entries;
            ++stats.failed;
            if (observer.onEntry)
                observer.onEntry(entry.relativePath,
                                 u"archive ends inside its data (Stream-Lesefehler)");
            return stats;
        }
        // A jobs value of 0 takes this path too.
        if (jobs <= 1) {
            // One thread reads the archive straight through: no second handle, no seeks.
            record(entry, tester.test(entry, reader));
            continue;
        }
        batch.push_back(entry);
        // A full batch is tested before more headers are read, so at most kBatch entries wait in
        // memory.
        if (batch.size() == kBatch) runBatch();
    }
    // Tests the last, partly filled batch, which is also the only batch when the archive holds
    // fewer than kBatch entries.
    if (!batch.empty()) runBatch();
    return stats;
}

}  // namespace archive
