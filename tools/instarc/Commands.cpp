/*
 * Implements the pack, list, extract and test commands. Each one turns the parsed Invocation into
 * options for the archive library, attaches observer callbacks that feed a ProgressLine on stderr,
 * runs the library call, and turns its statistics into messages and an exit status. A progress
 * line is drawn only when output is not quiet and stderr is a terminal or fakeConsole is set.
 * Extract and test first list the archive to learn the entry count. Messages printed during a run
 * go through progress.message, so the progress line is cleared before they appear.
 */
#include "Commands.h"

#include <chrono>
#include <cstdio>

#include "Console.h"
#include "Interrupt.h"
#include "archive/ArchiveTools.h"
#include "archive/ZlibArchiver.h"

namespace instarc {

namespace {

using rtl::String;

// The quiet flag wins over the hidden fakeConsole switch. fakeConsole only stands in for the
// terminal check.
bool showProgress(const Invocation& inv) {
    return !inv.quiet && (inv.fakeConsole || stderrIsTerminal());
}

// For example, count(3, 10, "files") gives "3/10 files".
std::string count(std::size_t done, std::size_t total, const char* what) {
    return std::to_string(done) + "/" + std::to_string(total) + " " + what;
}

// Decimal megabytes with one decimal place, so 2,500,000 bytes prints as "2.5 MB".
std::string megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

std::string megabytes(std::int64_t done, std::int64_t total) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f/%.1f MB", done / 1e6, total / 1e6);
    return text;
}

// Says why the file is not (all) an archive of this format, if it is not: the format has no
// signature, so a header that does not fit the file, or entry paths that unpacking refuses, are
// what give away a file of another kind or a damaged archive. Returns whether it said so.
bool reportNotAnArchive(const String& archiveFile, const String& structuralProblem,
                        std::size_t refusedPaths) {
    // The two causes are joined with "; ". A structural problem "X" plus 2 refused paths gives "X;
    // 2 entry paths that unpacking refuses". When both are absent, nothing is printed.
    String why = structuralProblem;
    if (refusedPaths > 0) {
        if (!why.empty()) why += u"; ";
        why += rtl::fromUtf8(std::to_string(refusedPaths)) +
               (refusedPaths == 1 ? u" entry path that unpacking refuses"
                                  : u" entry paths that unpacking refuses");
    }
    if (why.empty()) return false;
    printErr("instarc: " + printable(archiveFile) +
             ": damaged, or not an archive of this format (" + printable(why) + ")\n");
    return true;
}

}  // namespace

// Indexes operands[0] (the folder packed) and operands[1] (the archive written) directly, so the
// Invocation must carry at least two operands.
int runPack(const Invocation& inv) {
    archive::PackOptions options;
    options.storePaths = !inv.noPaths;
    options.recursive = !inv.topOnly;
    options.ignoreExclusive = inv.ignoreExclusive;
    options.level = inv.level;
    // A jobs value of 0 from the command line means the library's default job count.
    options.jobs = inv.jobs ? inv.jobs : archive::defaultJobs();
    options.strict = !inv.lenient;
    options.keepEmpty = inv.keepEmpty;
    options.fsOrder = inv.fsOrder;
    // The watch must stay alive across packDirectory so that SIGINT and SIGTERM only set the flag
    // the packer polls. Its destructor restores the previous handling on every way out of this
    // function.
    const InterruptWatch interrupt;
    options.interrupted = &interrupt.flag();

    const auto started = std::chrono::steady_clock::now();
    ProgressLine progress(showProgress(inv));
    std::size_t planned = 0, done = 0;
    std::int64_t plannedBytes = 0, bytes = 0;
    String current;
    // Progress is measured by bytes once a byte total is known, else by file count, else 0. For
    // example, 30 of 120 MB gives 0.25 whatever the file count. Both callers pass force=false, so
    // redraws stay throttled.
    auto redraw = [&](bool force) {
        const double fraction = plannedBytes ? static_cast<double>(bytes) / plannedBytes
                                : planned    ? static_cast<double>(done) / planned
                                             : 0;
        progress.update(fraction,
                        megabytes(bytes, plannedBytes) + "  " + count(done, planned, "files"),
                        current, force);
    };
    // With --lenient the pack goes on despite problems, so each problem is printed as a warning.
    const std::string problemPrefix = inv.lenient ? "instarc: warning: " : "instarc: ";
    archive::PackObserver observer;
    observer.onProblem = [&](const String& path, const String& problem) {
        progress.message(problemPrefix + printable(path) + ": " + rtl::toUtf8(problem) + "\n");
    };
    // Until this fires, planned and plannedBytes are 0 and redraw shows a fraction of 0.
    observer.onPlanned = [&](std::size_t files, std::int64_t total) {
        planned = files;
        plannedBytes = total;
    };
    observer.onBytes = [&](std::int64_t total) {
        bytes = total;
        redraw(false);
    };
    // The detail shown is the last finished file, not the one being read.
    observer.onFileDone = [&](const String& path) {
        ++done;
        current = path;
        redraw(false);
    };
    observer.onFileSkipped = [&](const String& path, const String& message) {
        progress.message("instarc: warning: skipped " + printable(path) + ": " +
                         printable(message) + "\n");
    };

    archive::PackStats stats;
    // Only an interrupt is handled here. Other exceptions reach main, and ProgressLine's
    // destructor clears the line on the way out.
    try {
        stats = archive::packDirectory(inv.operands[0], inv.operands[1], options, observer);
    } catch (const archive::EPackInterrupted&) {
        progress.finish();
        printErr("instarc: interrupted; " + printable(inv.operands[1]) + " is as it was before\n");
        // For example, SIGINT (2) gives exit status 130.
        return interrupt.exitStatus();
    }
    progress.finish();
    // In strict mode, any problem the packer counted makes the command fail with status 1 after
    // packDirectory has returned.
    if (!inv.lenient && stats.problems > 0) {
        printErr("instarc: " + std::to_string(stats.problems) +
                 (stats.problems == 1 ? " problem" : " problems") + "; nothing was written (" +
                 "--lenient packs anyway)\n");
        return 1;
    }
    // For example, 1 empty file and 3 empty folders print as "1 empty file and 3 empty folders".
    if (stats.emptyFilesLeftOut || stats.emptyFoldersLeftOut) {
        std::string what;
        if (stats.emptyFilesLeftOut)
            what = std::to_string(stats.emptyFilesLeftOut) + " empty file" +
                   (stats.emptyFilesLeftOut == 1 ? "" : "s");
        if (stats.emptyFoldersLeftOut)
            what += (what.empty() ? "" : " and ") + std::to_string(stats.emptyFoldersLeftOut) +
                    " empty folder" + (stats.emptyFoldersLeftOut == 1 ? "" : "s");
        printErr("instarc: warning: " + what + " not stored (the format keeps no empty " +
                 "folders; --keep-empty stores empty files)\n");
    }
    if (!inv.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char summary[160];
        std::snprintf(
            summary, sizeof summary, "instarc: %zu files, %s in, %s out (%.1f %%), %.1f s\n",
            stats.entries, megabytes(stats.bytesRead).c_str(), megabytes(stats.archiveSize).c_str(),
            stats.bytesRead ? 100.0 * stats.archiveSize / stats.bytesRead : 100.0, seconds);
        printErr(summary);
    }
    return 0;
}

int runList(const Invocation& inv) {
    // The --raw option skips the control-character escaping, so names are written to stdout
    // exactly as stored.
    auto shown = [&](const String& path) { return inv.raw ? rtl::toUtf8(path) : printable(path); };
    const archive::ListStats stats =
        archive::listArchive(inv.operands[0], [&](const archive::ListedEntry& e) {
            std::string line = shown(e.relativePath) + "\n";
            // The long listing prefixes each path with its original and compressed sizes,
            // separated by tabs.
            if (inv.longListing)
                line = std::to_string(e.originalSize) + "\t" + std::to_string(e.compressedSize) +
                       "\t" + line;
            printOut(line);
            // A problem with a single entry is reported but does not change the exit status. Only
            // reportNotAnArchive below makes it 1.
            if (!e.problem.empty()) printErr("instarc: " + printable(e.problem) + "\n");
        });
    return reportNotAnArchive(inv.operands[0], stats.structuralProblem, stats.refused) ? 1 : 0;
}

int runExtract(const Invocation& inv) {
    const bool show = showProgress(inv);
    // The entry count is known only from the headers: read them first for the overall figure.
    const std::size_t total = show ? archive::listArchive(inv.operands[0], nullptr).entries : 0;

    archive::ExtractOptions options;
    options.overwrite = !inv.keep;
    options.relativePaths = !inv.flat;
    options.forceDirectories = !inv.noMkdir;
    ProgressLine progress(show);
    std::size_t started = 0;
    std::uint32_t size = 0;
    String current;
    archive::ExtractObserver observer;
    if (show) {
        // Each new file forces a draw at 0 so its name appears at once, bypassing the 100 ms
        // throttle.
        observer.onFile = [&](const String& targetPath, std::uint32_t originalSize) {
            ++started;
            current = targetPath;
            size = originalSize;
            progress.update(0, count(started, total, "files"), current, true);
        };
        observer.onProgress = [&](std::int64_t inflated) {
            // The fraction is for the current file only; the overall position is in the count
            // text. A zero-size file shows as full.
            const double fraction = size > 0 ? static_cast<double>(inflated) / size : 1.0;
            progress.update(fraction, count(started, total, "files"), current);
        };
    }
    // Extraction errors propagate to main; the progress line is cleared by its destructor.
    archive::extractArchive(inv.operands[0], inv.operands[1], options, observer);
    progress.finish();
    return 0;
}

int runTest(const Invocation& inv) {
    const bool show = showProgress(inv);
    const std::size_t total = show ? archive::listArchive(inv.operands[0], nullptr).entries : 0;
    ProgressLine progress(show);
    std::size_t seen = 0;
    archive::VerifyObserver observer;
    observer.onEntry = [&](const String& path, const String& problem) {
        ++seen;
        if (!problem.empty())
            progress.message("instarc: " + printable(path) + ": " + printable(problem) + "\n");
        // With no total (progress off or an empty listing) the bar shows as full, not as a
        // division by zero.
        progress.update(total ? static_cast<double>(seen) / total : 1,
                        count(seen, total, "entries"), path);
    };
    const auto stats = archive::verifyArchive(
        inv.operands[0], inv.jobs ? inv.jobs : archive::defaultJobs(), observer);
    progress.finish();
    // No refused-path count is passed here, so only a structural problem is reported. The return
    // value is ignored because the check below decides the status.
    reportNotAnArchive(inv.operands[0], stats.structuralProblem, 0);
    // A structural problem fails the test even when no entry failed. Such a run prints, for
    // example, "0 of 5 entries failed".
    if (stats.failed || !stats.structuralProblem.empty()) {
        printErr("instarc: " + std::to_string(stats.failed) + " of " +
                 std::to_string(stats.entries) + " entries failed\n");
        return 1;
    }
    if (!inv.quiet) printErr("instarc: " + std::to_string(stats.entries) + " entries OK\n");
    return 0;
}

}  // namespace instarc
