/*
 * Runs each entry through the path check, folder making, data-size check, overwrite test,
 * announcement, file creation, inflation and close, in that order, reusing one inflater across all
 * entries.
 */
#include "archive/engine/Unpack.h"

#include "archive/ArchiveErrors.h"
#include "archive/engine/ArchiveFormat.h"
#include "archive/engine/Paths.h"

namespace archive {

void unpackEntries(EntryReader& reader, const String& targetFolder, const UnpackSettings& settings,
                   UnpackSink& sink) {
    EntryInflater inflater;
    Entry entry;
    while (reader.next(entry)) {
        checkEntryPath(entry.folder, entry.name);
        // The stored folder is made even for entries that are then skipped or flattened.
        sink.makeFolder(entry.folder, entry.relativePath);
        if (!reader.dataFits()) throw EReadError();

        // Without relative paths every file lands directly in targetFolder, though makeFolder
        // above still ran for the stored folder.
        const String folder = settings.relativePaths ? entry.folderText : String();
        const String targetPath = displayPath(targetFolder + folder + entry.name);
        if (!settings.overwrite && sink.fileExists(targetPath)) continue;
        // When announce returns false no file is created, yet pour still inflates the entry into
        // nowhere.
        if (sink.announce(targetPath, entry))
            sink.createFile(displayPath(folder + entry.name), entry.relativePath);
        inflater.begin(reader);
        const std::int64_t inflated = sink.pour(inflater, entry);
        sink.finish(targetPath, inflated);
    }
}

}  // namespace archive
