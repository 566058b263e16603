#include "archive/engine/EntryTarget.h"

#include "archive/ArchiveErrors.h"
#include "archive/engine/Paths.h"

namespace archive {

namespace {

// A link below the target folder (planted there by someone else) would take the entry out of
// it; the entry is refused like a path that climbs out.
[[noreturn]] void refuseLinkOutside(const String& entryPath) {
    throw EUnsafeEntryPath(entryPath, u"Verkn\u00fcpfung f\u00fchrt aus dem Zielordner hinaus");
}

}  // namespace

void makeEntryFolder(platform::TargetGuard& guard, const String& entryPath,
                     const String& storedFolder) {
    bool staysInside = true;
    try {
        staysInside = guard.makeFolder(displayPath(storedFolder));
    } catch (const platform::FileError&) {
        // Not made: creating the entry's file says why.
    }
    if (!staysInside) refuseLinkOutside(entryPath);
}

fs::File createEntryFile(platform::TargetGuard& guard, const String& entryPath,
                         const String& relativeFile) {
    std::optional<fs::File> file;
    try {
        file = guard.createFile(relativeFile);
    } catch (const platform::FileError& e) {
        throw EFCreateError(e.path(), e.reason());
    }
    if (!file) refuseLinkOutside(entryPath);
    return std::move(*file);
}

}  // namespace archive
