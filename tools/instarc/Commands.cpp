#include "Commands.h"

#include "Console.h"
#include "archive/ArchiveTools.h"
#include "archive/ZlibArchiver.h"

namespace instarc {

namespace {

using rtl::String;

bool showProgress(const Invocation& inv) {
    return !inv.quiet && (inv.fakeConsole || stderrIsTerminal());
}

std::string count(std::size_t done, std::size_t total, const char* what) {
    return std::to_string(done) + "/" + std::to_string(total) + " " + what;
}

std::string megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

}  // namespace

int runPack(const Invocation& inv) {
    archive::PackOptions options;
    options.storePaths = !inv.noPaths;
    options.recursive = !inv.topOnly;
    options.ignoreExclusive = inv.ignoreExclusive;
    options.level = inv.level;
    options.jobs = inv.jobs ? inv.jobs : archive::defaultJobs();
    options.strict = false;
    options.fsOrder = true;

    ProgressLine progress(showProgress(inv));
    std::size_t planned = 0, done = 0;
    std::int64_t bytes = 0;
    String current;
    auto redraw = [&](bool force) {
        progress.update(planned ? static_cast<double>(done) / planned : 0,
                        count(done, planned, "files") + "  " + megabytes(bytes), current, force);
    };
    archive::PackObserver observer;
    observer.onPlanned = [&](std::size_t n, std::int64_t) { planned = n; };
    observer.onBytes = [&](std::int64_t total) {
        bytes = total;
        redraw(false);
    };
    observer.onFileDone = [&](const String& path) {
        ++done;
        current = path;
        redraw(false);
    };
    observer.onFileSkipped = [&](const String& path, const String& message) {
        progress.message("instarc: warning: skipped " + rtl::toUtf8(path) + ": " +
                         rtl::toUtf8(message) + "\n");
    };
    observer.onProblem = [&](const String& path, const String& problem) {
        progress.message("instarc: warning: " + rtl::toUtf8(path) + ": " + rtl::toUtf8(problem) +
                         "\n");
    };
    archive::packDirectory(inv.operands[0], inv.operands[1], options, observer);
    progress.finish();
    return 0;
}

int runList(const Invocation& inv) {
    if (!inv.longListing) {
        archive::TZlibArchiver archiver;
        std::vector<String> names;
        archiver.ListStoredFiles(inv.operands[0], names);
        for (const auto& n : names)
            printOut(rtl::toUtf8(n) + "\n");
        return 0;
    }
    for (const auto& e : archive::listEntries(inv.operands[0]))
        printOut(std::to_string(e.originalSize) + "\t" + std::to_string(e.compressedSize) + "\t" +
                 rtl::toUtf8(e.relativePath) + "\n");
    return 0;
}

int runExtract(const Invocation& inv) {
    const bool show = showProgress(inv);
    // The entry count is known only from the headers: read them first for the overall figure.
    const std::size_t total = show ? archive::listEntries(inv.operands[0]).size() : 0;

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
        observer.onFile = [&](const String& targetPath, std::uint32_t originalSize) {
            ++started;
            current = targetPath;
            size = originalSize;
            progress.update(0, count(started, total, "files"), current, true);
        };
        observer.onProgress = [&](std::int64_t inflated) {
            const double fraction = size > 0 ? static_cast<double>(inflated) / size : 1.0;
            progress.update(fraction, count(started, total, "files"), current);
        };
    }
    archive::extractArchive(inv.operands[0], inv.operands[1], options, observer);
    progress.finish();
    return 0;
}

int runTest(const Invocation& inv) {
    const bool show = showProgress(inv);
    const std::size_t total = show ? archive::listEntries(inv.operands[0]).size() : 0;
    ProgressLine progress(show);
    std::size_t seen = 0;
    archive::VerifyObserver observer;
    observer.onEntry = [&](const String& path, const String& problem) {
        ++seen;
        if (!problem.empty())
            progress.message("instarc: " + rtl::toUtf8(path) + ": " + rtl::toUtf8(problem) + "\n");
        progress.update(total ? static_cast<double>(seen) / total : 1,
                        count(seen, total, "entries"), path);
    };
    const auto stats = archive::verifyArchive(
        inv.operands[0], inv.jobs ? inv.jobs : archive::defaultJobs(), observer);
    progress.finish();
    if (!stats.structuralProblem.empty())
        printErr("instarc: " + rtl::toUtf8(inv.operands[0]) + ": " +
                 rtl::toUtf8(stats.structuralProblem) + "\n");
    if (stats.failed || !stats.structuralProblem.empty()) {
        printErr("instarc: " + std::to_string(stats.failed) + " of " +
                 std::to_string(stats.entries) + " entries failed\n");
        return 1;
    }
    if (!inv.quiet) printErr("instarc: " + std::to_string(stats.entries) + " entries OK\n");
    return 0;
}

}  // namespace instarc
