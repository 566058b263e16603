// The tool's packer: plans the whole tree first and refuses what the archive cannot carry back
// out, then runs the shared engine (PackEngine.h) on several threads into a temporary file that
// replaces the archive only when it is complete.

#include <atomic>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "archive/engine/ArchiveFormat.h"
#include "archive/ArchiveTools.h"
#include "archive/engine/FileSystem.h"
#include "archive/engine/PackEngine.h"
#include "archive/engine/Paths.h"
#include "archive/engine/SourceReader.h"

namespace archive {

namespace {

constexpr std::size_t kMaxText = 255;             // bytes of a folder or name field
constexpr std::int64_t kSizeLimit = 0x100000000;  // the 32-bit size fields

// Why a stored text would not come back as it is, or nullptr.
const char16_t* textFault(const String& text) {
    const std::string ansi = fs::toAnsi(text);
    if (fs::fromAnsi(ansi) != text) return u"has characters the 8-bit code page cannot hold";
    if (ansi.size() > kMaxText) return u"is longer than 255 bytes in the archive";
    return nullptr;
}

String temporaryNameFor(const String& archiveFile) {
    char text[32];
    std::snprintf(text, sizeof text, ".%08x.partial",
                  static_cast<unsigned>(std::random_device{}()));
    return archiveFile + rtl::fromUtf8(text);
}

// Removes the file on every path unless released.
class TemporaryFile {
  public:
    explicit TemporaryFile(String path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) fs::deleteFile(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void release() { path_.clear(); }

  private:
    String path_;
};

struct Plan {
    std::vector<SourceFile> files;
    std::int64_t bytes = 0;
};

// Lists the tree and tells every problem (PackObserver::onProblem) and what is left out.
class Planner {
  public:
    Planner(const String& archiveFile, const PackOptions& options, const PackObserver& observer,
            PackStats& stats)
        : archiveFile_(archiveFile), options_(options), observer_(observer), stats_(stats) {}

    Plan run(const String& directory) {
        Plan plan;
        if (!fs::directoryExists(directory)) {
            problem(displayPath(directory),
                    fs::fileExists(directory) ? u"is not a folder" : u"no such folder");
            return plan;
        }
        const String top = fs::includeTrailingDelimiter(directory);
        const SourceTree tree = walk(top);
        archiveExists_ = fs::fileExists(archiveFile_);
        std::set<String> foldersChecked, foldersKept;
        for (const SourceFile& file : tree.files) {
            checkInterrupt();
            if (archiveExists_ && fs::sameFile(file.fullPath, archiveFile_)) continue;
            // Judged before it is opened: on Windows "nul" or "CON.txt" opens a device.
            if (!nameIsAccepted(file) && options_.strict) continue;
            const std::optional<std::int64_t> size = sizeToStore(file);
            if (!size) continue;
            if (*size >= kSizeLimit)
                problem(file.fullPath,
                        u"is 4 GiB or larger; the archive records sizes below 4 GiB");
            if (options_.storePaths && !file.relativeFolder.empty() &&
                foldersChecked.insert(file.relativeFolder).second)
                checkFolder(top, file.relativeFolder);
            for (String folder = file.relativeFolder; !folder.empty();
                 folder = folderOf(folder.substr(0, folder.size() - 1)))
                if (!foldersKept.insert(folder).second) break;
            plan.files.push_back(file);
            plan.bytes += *size;
        }
        for (const String& folder : tree.folders)
            if (!foldersKept.count(folder)) ++stats_.emptyFoldersLeftOut;
        return plan;
    }

    void checkInterrupt() const {
        if (options_.interrupted && options_.interrupted->load()) throw EPackInterrupted();
    }

  private:
    void problem(const String& path, const String& text) {
        ++stats_.problems;
        if (observer_.onProblem) observer_.onProblem(path, text);
    }

    SourceTree walk(const String& top) {
        WalkOptions walk;
        walk.recursive = options_.recursive;
        walk.ntfsOrder = !options_.fsOrder;
        walk.stopAtLoops = true;
        SourceTree tree = walkSource(top, walk);
        for (const String& folder : tree.unlistable)
            problem(folder, u"folder cannot be read");
        for (const String& link : tree.loops)
            problem(link, u"folder link leads back to a folder above it (a loop); not followed");
        return tree;
    }

    // The size the file will be packed with, or nothing when it is left out: an empty file
    // (unless kept), a file a strict run cannot read.
    std::optional<std::int64_t> sizeToStore(const SourceFile& file) {
        std::int64_t size = 0;
        try {
            size = openSource(file.fullPath, options_.ignoreExclusive).size();
        } catch (const EFOpenError& e) {
            if (options_.strict) {
                problem(file.fullPath, u"cannot be read: " + e.Message());
                return std::nullopt;
            }
            return 0;  // a lenient run tries again while packing and reports the skip there
        }
        if (size == 0 && !options_.keepEmpty) {
            ++stats_.emptyFilesLeftOut;
            return std::nullopt;
        }
        return size;
    }

    bool nameIsAccepted(const SourceFile& file) {
        const char16_t* fault = textFault(file.name);
        if (fault) {
            problem(file.fullPath, String(u"name ") + fault);
        } else if ((fault = entryPathFault(String(), file.name))) {
            problem(file.fullPath, String(u"name is refused by unpacking: ") + fault);
        }
        return !fault;
    }

    void checkFolder(const String& top, const String& relativeFolder) {
        // Stored without its last backslash, the folder still comes back whole: unpacking
        // supplies the backslash of a folder text that was cut to 255 bytes.
        const String folder = relativeFolder.substr(0, relativeFolder.size() - 1);
        const String shown = displayPath(top + folder);
        if (const char16_t* fault = textFault(folder))
            problem(shown, String(u"folder path ") + fault);
        else if (const char16_t* rule = entryPathFault(relativeFolder, String()))
            problem(shown, String(u"folder is refused by unpacking: ") + rule);
    }

    const String& archiveFile_;
    const PackOptions& options_;
    const PackObserver& observer_;
    PackStats& stats_;
    bool archiveExists_ = false;
};

}  // namespace

unsigned defaultJobs() {
    return std::max(1u, std::thread::hardware_concurrency());
}

PackStats packDirectory(const String& directory, const String& archiveFile,
                        const PackOptions& options, const PackObserver& observer) {
    PackStats stats;
    Planner planner(archiveFile, options, observer, stats);
    const Plan plan = planner.run(directory);
    if (options.strict && stats.problems > 0) return stats;
    if (observer.onPlanned) observer.onPlanned(plan.files.size(), plan.bytes);

    PackSettings settings;
    settings.storePaths = options.storePaths;
    settings.ignoreExclusive = options.ignoreExclusive;
    settings.keepEmpty = options.keepEmpty;
    settings.level = options.level;
    settings.jobs = options.jobs;
    settings.entryMemoryBudget = options.entryMemoryBudget;
    settings.spillFolder = folderOf(archiveFile);

    std::atomic<std::int64_t> bytesRead{0};
    PackEvents events;
    events.afterBlock = [&](const SourceFile&, std::int64_t block, std::int64_t, std::int64_t) {
        planner.checkInterrupt();
        bytesRead += block;
        return true;
    };
    events.onSkipped = [&](const SourceFile& f, const String& message) {
        // Planning opened it; a strict run does not pack around a file that went away since.
        if (options.strict) throw rtl::Exception(message);
        if (observer.onFileSkipped) observer.onFileSkipped(f.fullPath, message);
    };
    events.onDone = [&](const SourceFile& f, bool) {
        if (observer.onFileDone) observer.onFileDone(f.fullPath);
    };
    events.whileWaiting = [&] {
        planner.checkInterrupt();
        if (observer.onBytes) observer.onBytes(bytesRead);
    };

    const String temporary = temporaryNameFor(archiveFile);
    TemporaryFile cleanup(temporary);
    {
        TFileStream out(temporary, TFileMode::Create);
        stats.entries = packFiles(plan.files, settings, events, out).entries;
        stats.archiveSize = out.Size();
    }  // closed before the rename
    planner.checkInterrupt();
    if (!fs::renameFile(temporary, archiveFile))
        throw EFCreateError(fs::expandFileName(archiveFile), fs::lastErrorText());
    cleanup.release();
    stats.bytesRead = bytesRead;
    if (observer.onBytes) observer.onBytes(stats.bytesRead);
    return stats;
}

}  // namespace archive
