/*
 * Lists a source tree and packs its files into one archive. `Walker` goes down the tree
 * depth-first and fills a `SourceTree`; `walkSource` keeps the walker only for that one call,
 * since it holds references to its arguments. `packFiles` hands each file to `runOrdered`:
 * `compressFile` runs on a worker with that worker's own deflater and fills an `EntrySpool`, then
 * the calling thread writes each entry's header and data in file order. `ntfsNameBefore` gives the
 * walk an optional listing order that does not depend on the system.
 */
#include "archive/engine/PackEngine.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "archive/ArchiveErrors.h"
#include "archive/engine/ArchiveFormat.h"
#include "archive/engine/FileSystem.h"
#include "archive/engine/OrderedWork.h"
#include "archive/engine/Paths.h"
#include "archive/engine/SourceReader.h"
#include "archive/engine/ZlibStreams.h"

namespace archive {

namespace {

// NTFS compares names by their UTF-16 units after its upper-case table. This covers the
// letters of the 8-bit code pages' scripts (Latin, Greek, Cyrillic); anything else is compared
// as it is.
char16_t ntfsUpper(char16_t c) {
    // ASCII: only a–z change, by 0x20, so 'a' (0x61) becomes 'A' (0x41).
    if (c < 0x80) return c >= u'a' && c <= u'z' ? c - 0x20 : c;
    // Latin-1 lower case sits 0x20 above upper case; 0xF7 falls in that range but is left as it
    // is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    if (c >= 0x100 && c <= 0x17E) {
        // Latin Extended-A stores case pairs side by side: here the odd unit is lower case (0x101
        // gives 0x100). In 0x139–0x148 and 0x179–0x17E the even one is (0x13A gives 0x139).
        const bool oddIsLower = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        // These three have no pair here and stay unchanged.
        if (c == 0x138 || c == 0x149 || c == 0x178) return c;
        if (oddIsLower) return (c & 1) ? c - 1 : c;
        return (c & 1) ? c : c - 1;
    }
    if (c == 0x192) return 0x191;
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    // These Cyrillic lower-case letters sit 0x50 above their upper-case forms, so 0x450 gives
    // 0x400.
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
    return c;
}

class Walker {
  public:
    Walker(const String& directory, const WalkOptions& options)
        : directory_(directory), options_(options) {}

    SourceTree run() {
        // The top folder goes on the stack as well, so a link that leads back to it is caught.
        if (options_.stopAtLoops) onTheWay_.push_back(directory_);
        level(String());
        return std::move(tree_);
    }

  private:
    void level(const String& relativeFolder) {
        std::vector<fs::DirEntry> items;
        const String folder = directory_ + relativeFolder;
        // A folder that cannot be listed is named in `unlistable` and adds nothing below it.
        if (!fs::listDirectory(folder, [&](const fs::DirEntry& e) {
                if (e.name != u"." && e.name != u"..") items.push_back(e);
            })) {
            tree_.unlistable.push_back(displayPath(folder));
            return;
        }
        if (options_.ntfsOrder)
            std::sort(items.begin(), items.end(), [](const fs::DirEntry& a, const fs::DirEntry& b) {
                return ntfsNameBefore(a.name, b.name);
            });
        for (const fs::DirEntry& item : items) {
            if (!item.isDirectory) {
                // Files and subfolders are handled in one pass, so a subfolder's files come where
                // that subfolder stands in the listing.
                tree_.files.push_back({item.name, relativeFolder, displayPath(folder + item.name)});
                continue;
            }
            if (!options_.recursive) continue;
            const String sub = relativeFolder + item.name + u'\\';
            // Only folders on the current way down are compared. A folder reached twice through
            // links that are not its ancestors is walked twice.
            if (options_.stopAtLoops && leadsBack(directory_ + sub)) {
                tree_.loops.push_back(displayPath(folder + item.name));
                continue;
            }
            tree_.folders.push_back(sub);
            // This push and the pop after the recursion keep `onTheWay_` as the chain from the top
            // down to the current folder.
            if (options_.stopAtLoops) onTheWay_.push_back(directory_ + sub);
            level(sub);
            if (options_.stopAtLoops) onTheWay_.pop_back();
        }
    }

    bool leadsBack(const String& folder) const {
        return std::any_of(onTheWay_.begin(), onTheWay_.end(),
                           [&](const String& above) { return fs::sameFile(folder, above); });
    }

    const String& directory_;
    const WalkOptions& options_;
    std::vector<String> onTheWay_;  // the folders from the top down to here
    SourceTree tree_;
};

// What a worker hands to the writer for one file.
struct Compressed {
    bool skipped = false;
    bool stored = false;
    String skipMessage;
    std::uint32_t originalSize = 0;
    std::unique_ptr<EntrySpool> data;
};

// Three outcomes. An empty file without `keepEmpty` gives neither skipped nor stored. An open
// error, also one thrown by an event handler, gives skipped and drops any partial data. Any other
// error goes on to `runOrdered`.
Compressed compressFile(const SourceFile& file, EntryDeflater& deflater,
                        const PackSettings& settings, const PackEvents& events) {
    Compressed c;
    try {
        SourceReader source(file.fullPath, settings.ignoreExclusive);
        const std::int64_t total = source.size();
        if (total == 0 && !settings.keepEmpty) return c;
        c.data = std::make_unique<EntrySpool>(settings.spillFolder, settings.entryMemoryBudget);
        c.stored = true;
        if (total == 0) return c;  // an entry of size 0 without data
        if (events.onCompressing) events.onCompressing(file);
        std::int64_t before = 0;
        // `afterBlock` reports the growth in position. Positions 1024, 2048, 2048 give blocks
        // 1024, 1024, 0.
        compressEntry(source, deflater, *c.data, [&](std::int64_t position) {
            const std::int64_t block = position - before;
            before = position;
            return !events.afterBlock || events.afterBlock(file, block, position, total);
        });
        if (events.onCompressed) events.onCompressed(file);
        c.originalSize = static_cast<std::uint32_t>(total);
    } catch (const EFOpenError& e) {
        c = Compressed();
        c.skipped = true;
        c.skipMessage = e.Message();
    }
    return c;
}

}  // namespace

String folderOf(const String& fileName) {
    // `base()` of the reverse iterator points just past the last delimiter, so "Sub\a.txt" gives
    // "Sub\". With no delimiter it is `begin()`, which gives "".
    const auto cut = std::find_if(fileName.rbegin(), fileName.rend(), fs::isPathDelimiter);
    return String(fileName.begin(), cut.base());
}

bool ntfsNameBefore(const String& a, const String& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = ntfsUpper(a[i]), y = ntfsUpper(b[i]);
        if (x != y) return x < y;
    }
    // When one name is a prefix of the other, the shorter comes first: "ab" before "ABC".
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // names that differ in case only (not on NTFS): a fixed order all the same
}

SourceTree walkSource(const String& directory, const WalkOptions& options) {
    return Walker(directory, options).run();
}

PackTotals packFiles(const std::vector<SourceFile>& files, const PackSettings& settings,
                     const PackEvents& events, TStream& archive) {
    PackTotals totals;
    // Workers run ahead of the writer as far as 8 MiB of finished entries allow, not by a
    // count: a count stalls them behind one large file while small ones could go on. Data that
    // waits on disk counts too, so the temporary files stay bounded as well.
    constexpr std::size_t kAheadBudget = 8 * 1024 * 1024;
    OrderedJobs<std::unique_ptr<EntryDeflater>, Compressed> work;
    // Each worker makes its own deflater at its first job and keeps it for all later ones.
    work.makeState = [&] { return std::make_unique<EntryDeflater>(settings.level); };
    work.produce = [&](std::unique_ptr<EntryDeflater>& deflater, std::size_t i) {
        return compressFile(files[i], *deflater, settings, events);
    };
    work.consume = [&](std::size_t i, Compressed& c) {
        const SourceFile& file = files[i];
        if (c.skipped) {
            if (events.onSkipped) events.onSkipped(file, c.skipMessage);
            return;
        }
        if (c.stored) {
            // Without `storePaths` every entry is stored with an empty folder.
            const String folder = settings.storePaths ? file.relativeFolder : String();
            writeEntryHeader(archive, fs::toAnsi(folder), fs::toAnsi(file.name), c.originalSize,
                             static_cast<std::uint32_t>(c.data->Size()));
            c.data->copyTo(archive);
            c.data.reset();  // its temporary file goes now, not when the run ends
            ++totals.entries;
        }
        if (events.onDone) events.onDone(file, c.stored);
    };
    work.whileWaiting = events.whileWaiting;
    // A spool's size counts whether it lies in memory or in a temporary file.
    work.weigh = [](const Compressed& c) -> std::size_t {
        return c.data ? static_cast<std::size_t>(c.data->Size()) : 0;
    };
    work.budget = kAheadBudget;
    runOrdered(files.size(), std::max(1u, settings.jobs), work);
    return totals;
}

}  // namespace archive
