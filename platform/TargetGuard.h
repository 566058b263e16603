#pragma once
// Keeps what unpacking writes inside one folder, whatever someone else plants below it while we
// work: symbolic links, junctions and mount points, hard links to files elsewhere, named pipes
// and devices, and folders swapped for links between one step and the next.
//
// Every folder and file below the target folder is reached from an open handle of its parent,
// and each step checks and opens (or creates) in one go: on POSIX with openat/mkdirat and
// O_NOFOLLOW for every part; on Windows by opening each part itself rather than what a reparse
// point there leads to, and by judging where an opened file really is before anything in it
// changes. A link that stays inside the folder is followed; one that leads out, or that leads
// nowhere (a dangling one), makes the path unsafe. The target folder's own path is not judged:
// the caller chose it.
//
// The handle of the folder used last is kept for the next file, so that a run of files in one
// folder costs one open per file.

#include <memory>
#include <optional>

#include "platform/FileSystem.h"

namespace platform {

class TargetGuard {
  public:
    // `folder` as the caller forms target paths: "" for the current folder, else with a
    // trailing delimiter. Nothing is opened yet.
    explicit TargetGuard(String folder);
    TargetGuard(TargetGuard&&) noexcept;
    TargetGuard& operator=(TargetGuard&&) noexcept;
    TargetGuard(const TargetGuard&) = delete;
    TargetGuard& operator=(const TargetGuard&) = delete;
    ~TargetGuard();

    // Makes `relativeFolder` ("Sub\Deep\" or "", either delimiter) below the target folder with
    // every missing parent, the target folder itself (with its parents) included. False, with
    // nothing made outside, when an existing part is a link that leads out. Raises FileError
    // (the path shown is the folder's) when a part cannot be made or opened; nothing is made
    // then below the target folder's own path when that path itself cannot be used (too long).
    bool makeFolder(const String& relativeFolder);

    // Creates the file `relativePath` below the target folder, in a folder that must exist, for
    // reading and writing, sharing nothing (as File::create). A file that exists there is
    // replaced: afterwards the name holds a new, empty file, and no other name of the old file
    // (a hard link) changes. A file that someone else holds open is left as it is and raises
    // FileError, as does a name held by anything but a regular file (a pipe, a device, a
    // folder). Returns nothing, with nothing changed outside, when a link would take the file
    // outside.
    std::optional<File> createFile(const String& relativePath);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
