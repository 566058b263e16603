#pragma once
// Where an entry goes below the target folder and how its folder and file are made there: the
// steps both unpackers (the component and the tool's pipelined one) take in the same way.

#include "archive/ArchiveFormat.h"
#include "archive/FileSystem.h"
#include "platform/TargetGuard.h"

namespace archive {

struct EntryTarget {
    String storedFolder;  // the folder the entry names, as stored: "Sub\Deep\" or ""
    String relativeFile;  // the file below the target folder, as the system takes the path
    String targetPath;    // target folder and file, as events and errors show it
};

// Refuses an unsafe path (EUnsafeEntryPath) and works out where the entry goes; with
// `relativePaths` false every file lands directly in the target folder.
EntryTarget entryTarget(const EntryHeader& header, const String& targetFolder, bool relativePaths);

// Makes the entry's stored folder below the guard's target folder, with its parents (the target
// folder included), unless a link planted there leads out of it: then the entry `entryPath`
// (its relative path as stored, for the message) is refused with EUnsafeEntryPath. A folder that
// cannot be made is left to fail as the file's creation error.
void makeEntryFolder(platform::TargetGuard& guard, const String& entryPath,
                     const String& storedFolder);

// Creates the target file, replacing a file of that name (EFCreateError when that cannot be
// done), or refuses the entry `entryPath` when a link planted at its place leads out of the
// target folder (EUnsafeEntryPath).
fs::File createEntryFile(platform::TargetGuard& guard, const String& entryPath,
                         const String& relativeFile);

}  // namespace archive
