#pragma once
// How an entry's folder and file are made below the target folder, behind the link guard.
// `entryPath` is the entry's relative path, which a refusal names.

#include "archive/FileSystem.h"

namespace archive {

using rtl::String;

// Makes the entry's stored folder below the target folder, with its parents, unless a link
// planted there leads out of it (EUnsafeEntryPath). A folder that cannot be made is left to
// fail as the file's creation error.
void makeEntryFolder(fs::FolderGuard& guard, const String& targetFolder, const String& storedFolder,
                     const String& entryPath);

// Creates the target file (EFCreateError), or refuses the entry when a link planted at its
// place leads out of the target folder (EUnsafeEntryPath).
fs::File createEntryFile(fs::FolderGuard& guard, const String& relativeFile,
                         const String& entryPath);

}  // namespace archive
