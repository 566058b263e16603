#pragma once
// The one packing engine behind TZlibArchiver::CompressDirectory and the tool's packDirectory:
// a walk that lists the source tree once, then a loop that compresses every file into one
// entry on `jobs` threads and appends the entries to the archive in walk order. One job runs
// everything on the calling thread, which is how the component packs.

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/Streams.h"

namespace archive {

// One file found by the walk.
struct SourceFile {
    String name;            // as the file system lists it
    String relativeFolder;  // "Sub\Deep\" below the packed folder, or ""
    String fullPath;        // as events and messages show it
};

struct WalkOptions {
    bool recursive = true;
    // Each folder's items in the order NTFS lists them (ordinal order of the upper-cased names),
    // so that a tree gives the same archive on every system; else the listing's own order.
    bool ntfsOrder = false;
    // A folder link that leads to a folder already on the way down is reported and not entered;
    // else it is followed like any folder, as far as the system lets paths grow.
    bool stopAtLoops = false;
};

struct SourceTree {
    std::vector<SourceFile> files;   // depth-first: a subfolder's files where it was listed
    std::vector<String> folders;     // every folder below the top, relative, with its "\"
    std::vector<String> unlistable;  // full paths of folders that could not be listed
    std::vector<String> loops;       // full paths of folder links that lead back up
};

// Lists `directory` ("" for the current folder, else with a trailing delimiter). A folder that
// cannot be listed adds nothing (and is named in `unlistable`); nothing raises.
SourceTree walkSource(const String& directory, const WalkOptions& options);

// The folder a file lies in, with its delimiter; "" for a bare name.
String folderOf(const String& fileName);
// The order NTFS lists a folder in: true when `a` comes before `b`.
bool ntfsNameBefore(const String& a, const String& b);

struct PackSettings {
    bool storePaths = true;
    bool ignoreExclusive = false;
    bool keepEmpty = false;  // store empty files as entries of size 0 instead of leaving them out
    int level = -1;
    unsigned jobs = 1;
    // Compressed data beyond this many bytes per entry waits in a temporary file in
    // `spillFolder` ("" or with a trailing delimiter) rather than in memory.
    std::int64_t entryMemoryBudget = 32 * 1024 * 1024;
    String spillFolder;
};

// Called around each file. With one job and no `whileWaiting` everything runs on the calling
// thread; otherwise `onCompressing`, `afterBlock` and `onCompressed` run on the worker that
// compresses the file, the others on the calling thread in walk order.
struct PackEvents {
    std::function<void(const SourceFile&)> onCompressing;
    // After every read of `block` bytes (0 at the end); false stops reading this file (its
    // entry keeps what was read).
    std::function<bool(const SourceFile&, std::int64_t block, std::int64_t position,
                       std::int64_t total)>
        afterBlock;
    std::function<void(const SourceFile&)> onCompressed;
    // The file could not be opened (EFOpenError, also from a handler above): no entry.
    std::function<void(const SourceFile&, const String& message)> onSkipped;
    // The file is done: its entry was written (`stored`) or it was empty and left out.
    std::function<void(const SourceFile&, bool stored)> onDone;
    std::function<void()> whileWaiting;
};

struct PackTotals {
    std::size_t entries = 0;
};

// Packs `files` into entries appended to `archive`. Raises what packing raises (the
// compression error, EOutOfMemory, EWriteError, ...); EFOpenError only through onSkipped.
PackTotals packFiles(const std::vector<SourceFile>& files, const PackSettings& settings,
                     const PackEvents& events, TStream& archive);

}  // namespace archive
