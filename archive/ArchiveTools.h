#pragma once
// Whole-archive operations for the maker's tool, on several threads, built from the same
// pieces as TZlibArchiver so that their archives are byte-identical to the component's.
//
//   packDirectory  - like TZlibArchiver::CompressDirectory(Directory, Recursive, FileName), but
//                    compresses files on `jobs` threads and streams the entries, in order, to a
//                    temporary file beside the archive that is renamed at the end. Memory stays
//                    near jobs x (largest compressed file) and archives may pass 2 GiB.
//   extractArchive - like TZlibArchiver::DecompressFile, with the same checks, errors and files
//                    on disk after an error, but the files are created and written on a second
//                    thread while the calling thread reads and inflates the next data.
//   verifyArchive  - inflates every entry without writing anything and is strict where
//                    unpacking is lenient: a damaged or cut stream, a bad Adler-32, bytes behind
//                    the stream's end, an unsafe path, or an archive cut inside a header.
//
// Observers are called on the calling thread, in archive order.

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
};

struct PackObserver {
    // The walk is done: how many files will be read.
    std::function<void(std::size_t files)> onPlanned;
    // Bytes read from all files so far; called a few times a second while work goes on.
    std::function<void(std::int64_t bytesReadTotal)> onBytes;
    // A file is done: its entry was written, or it was empty and left out.
    std::function<void(const String& path)> onFileDone;
    // A file could not be opened and is left out (the component's OnFileSkip).
    std::function<void(const String& path, const String& message)> onFileSkipped;
    // A name holds characters the 8-bit code page cannot represent; it is stored with "?".
    std::function<void(const String& path)> onLossyName;
};

struct PackStats {
    std::size_t entries = 0;
    std::int64_t bytesRead = 0;
    std::int64_t archiveSize = 0;
};

// Raises what CompressDirectory raises (ECompressionError, EFCreateError, EWriteError, ...);
// on failure neither the archive nor the temporary file is left behind.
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

// The entries with their sizes, read as TZlibArchiver::ListStoredFiles reads them (a size that
// reaches past the end ends the list after that entry). Raises EFOpenError, and EReadError for
// a header cut short.
std::vector<ListedEntry> listEntries(const String& archiveFile);

// The number of hardware threads, at least 1.
unsigned defaultJobs();

}  // namespace archive
