#pragma once
// How an entry's folder and file are made below the target folder, behind the link guard.
// `entryPath` is the entry's relative path, which a refusal names.

#include "archive/engine/FileSystem.h"
#include "platform/TargetGuard.h"

namespace archive {

using rtl::String;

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
