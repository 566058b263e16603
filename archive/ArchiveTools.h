#pragma once
// Whole-archive operations for the maker's tool, on several threads, built from the same
// pieces as TZlibArchiver so that their archives are byte-identical to the component's.
//
//   packDirectory  - the component's packing (PackEngine.h) on `jobs` threads, strict about
//                    what the archive can hold, written to a temporary file beside the archive
//                    that replaces it at the end. Memory stays near jobs x 32 MiB whatever the
//                    sizes of the files and the archive.
//   extractArchive - like TZlibArchiver::DecompressFile, with the same checks, errors and files
//                    on disk after an error, but the files are created and written on a second
//                    thread while the calling thread reads and inflates the next data.
//   verifyArchive  - inflates every entry without writing anything and is strict where
//                    unpacking is lenient: a damaged or cut stream, a bad Adler-32, bytes behind
//                    the stream's end, an unsafe path, or an archive cut inside a header.
//
// Observers are called on the calling thread, in archive order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "archive/ArchiveErrors.h"

namespace archive {

struct PackOptions {
    bool storePaths = true;
    bool recursive = true;
    bool ignoreExclusive = false;
    int level = -1;
    unsigned jobs = 1;
    // Refuse the whole run, before anything is written, when something would not come back
    // out of the archive exactly as it went in (see PackObserver::onProblem); false packs all
    // the same and reports those things as warnings.
    bool strict = true;
    // Store empty files as entries of size 0 rather than leaving them out.
    bool keepEmpty = false;
    // Each folder in the file system's listing order; else in NTFS order on every system, so
    // that one tree always gives the same bytes.
    bool fsOrder = false;
    // Compressed data beyond this per entry waits in a temporary file beside the archive.
    std::int64_t entryMemoryBudget = 32 * 1024 * 1024;
    // Set (from a signal handler, say) to stop: packDirectory then raises EPackInterrupted.
    const std::atomic<bool>* interrupted = nullptr;
};

struct PackObserver {
    // Found while planning, before anything is written: something that unpacking would refuse
    // or that would not come back as it is (a missing source, an unreadable file or folder, a
    // name the unpacking rules or the code page refuse, a text over 255 bytes, a file of
    // 4 GiB or more, a folder link loop). Strict runs stop after planning when there is one.
    std::function<void(const String& path, const String& problem)> onProblem;
    // Planning is done: how many files and bytes will be read.
    std::function<void(std::size_t files, std::int64_t bytes)> onPlanned;
    // Bytes read from all files so far; called a few times a second while work goes on.
    std::function<void(std::int64_t bytesReadTotal)> onBytes;
    // A file is done: its entry was written, or it was empty and left out.
    std::function<void(const String& path)> onFileDone;
    // A lenient run could not open a file and left it out (the component's OnFileSkip).
    std::function<void(const String& path, const String& message)> onFileSkipped;
};

struct PackStats {
    std::size_t problems = 0;  // a strict run with problems wrote nothing
    std::size_t entries = 0;
    std::size_t emptyFilesLeftOut = 0;
    std::size_t emptyFoldersLeftOut = 0;
    std::int64_t bytesRead = 0;
    std::int64_t archiveSize = 0;
};

// Raised by packDirectory when PackOptions::interrupted was set.
class EPackInterrupted : public rtl::Exception {
  public:
    EPackInterrupted() : rtl::Exception(u"interrupted") {}
};

// Plans the tree (see PackObserver::onProblem), then packs it as the component does, into a
// temporary file beside the archive that replaces `archiveFile` only once it is complete. On
// failure, problems or an interrupt the old archive stays as it was and no temporary file is
// left. An existing archive inside the packed folder is not packed. Raises what packing raises
// (ECompressionError, EWriteError, EFCreateError, ...) and EPackInterrupted.
PackStats packDirectory(const String& directory, const String& archiveFile,
                        const PackOptions& options, const PackObserver& observer = {});

struct ExtractOptions {
    bool overwrite = true;         // false keeps existing files (their entries are skipped)
    bool relativePaths = true;     // false puts every file directly into the target folder
    bool forceDirectories = true;  // make the entries' folders
};

struct ExtractObserver {
    // An entry's file is about to be written: its full target path and original size.
    std::function<void(const String& targetPath, std::uint32_t originalSize)> onFile;
    // Bytes of that entry inflated so far; called after every piece of up to 256 KiB.
    std::function<void(std::int64_t inflated)> onProgress;
};

// Unpacks archiveFile into directory as DecompressFile(archiveFile, directory, overwrite,
// relativePaths) with ForceDirectoriesFlag = forceDirectories does, raising the same errors.
// Memory: one entry's compressed data plus 4 MiB of pieces on their way to the writer.
void extractArchive(const String& archiveFile, const String& directory,
                    const ExtractOptions& options, const ExtractObserver& observer = {});

struct VerifyObserver {
    // One call per entry, in order: its relative path and "" when good, else what is wrong.
    std::function<void(const String& relativePath, const String& problem)> onEntry;
};

struct VerifyStats {
    std::size_t entries = 0;
    std::size_t failed = 0;
    std::int64_t bytesInflated = 0;
    // A fault of the archive as a whole (cut inside a header, data past the end), or "".
    String structuralProblem;
};

// Raises EFOpenError when the archive cannot be opened; everything else is reported.
VerifyStats verifyArchive(const String& archiveFile, unsigned jobs,
                          const VerifyObserver& observer = {});

struct ListedEntry {
    String relativePath;
    std::uint32_t originalSize = 0;
    std::uint32_t compressedSize = 0;
    String problem;  // why unpacking would refuse the entry's path, or ""
};

struct ListStats {
    std::size_t entries = 0;
    std::size_t refused = 0;  // entries whose path unpacking refuses
    // Why the file is not a whole archive of this format (cut inside a header, data past the
    // end), or "".
    String structuralProblem;
};

// Reads every header in order and hands each entry to `onEntry`, without keeping any; stops at
// the first structural fault, the entry whose data reaches past the end being handed out
// first. Raises EFOpenError.
ListStats listArchive(const String& archiveFile,
                      const std::function<void(const ListedEntry&)>& onEntry);

// The number of hardware threads, at least 1.
unsigned defaultJobs();

}  // namespace archive
