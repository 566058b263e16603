#include "archive/EntryTarget.h"

#include "archive/ArchiveErrors.h"
#include "archive/Paths.h"

namespace archive {

namespace {

// A link below the target folder (planted there by someone else) would take the entry out of
// it; the entry is refused like a path that climbs out.
[[noreturn]] void refuseLinkOutside(const EntryHeader& header) {
    throw EUnsafeEntryPath(relativePath(header),
                           u"Verkn\u00fcpfung f\u00fchrt aus dem Zielordner hinaus");
}

}  // namespace

EntryTarget entryTarget(const EntryHeader& header, const String& targetFolder, bool relativePaths) {
    EntryTarget t;
    t.storedFolder = fs::fromAnsi(header.folder);
    const String name = fs::fromAnsi(header.name);
    checkEntryPath(t.storedFolder, name);
    const String folder = relativePaths ? folderWithDelimiter(header) : String();
    t.relativeFile = displayPath(folder + name);
    t.targetPath = displayPath(targetFolder + folder + name);
    return t;
}

void makeEntryFolder(fs::FolderGuard& guard, const String& targetFolder, const EntryHeader& header,
                     const String& storedFolder) {
    if ((targetFolder + storedFolder).empty()) return;
    if (!guard.staysInside(displayPath(storedFolder))) refuseLinkOutside(header);
    fs::forceDirectories(targetFolder + storedFolder);
}

fs::File createEntryFile(fs::FolderGuard& guard, const EntryHeader& header,
                         const String& relativeFile) {
    std::optional<fs::File> file = guard.create(relativeFile);
    if (!file) refuseLinkOutside(header);
    return std::move(*file);
}

}  // namespace archive
