#include "archive/EntryTarget.h"

#include "archive/ArchiveErrors.h"
#include "archive/Paths.h"

namespace archive {

namespace {

// A link below the target folder (planted there by someone else) would take the entry out of
// it; the entry is refused like a path that climbs out.
[[noreturn]] void refuseLinkOutside(const String& entryPath) {
    throw EUnsafeEntryPath(entryPath, u"Verkn\u00fcpfung f\u00fchrt aus dem Zielordner hinaus");
}

}  // namespace

void makeEntryFolder(fs::FolderGuard& guard, const String& targetFolder, const String& storedFolder,
                     const String& entryPath) {
    if ((targetFolder + storedFolder).empty()) return;
    if (!guard.staysInside(displayPath(storedFolder))) refuseLinkOutside(entryPath);
    fs::forceDirectories(targetFolder + storedFolder);
}

fs::File createEntryFile(fs::FolderGuard& guard, const String& relativeFile,
                         const String& entryPath) {
    std::optional<fs::File> file = guard.create(relativeFile);
    if (!file) refuseLinkOutside(entryPath);
    return std::move(*file);
}

}  // namespace archive
