#pragma once
// The one unpacking sequence behind TZlibArchiver's DecompressStream and the tool's
// extractArchive. Per entry: refuse an unsafe path, make the stored folder, refuse data that
// the archive cannot hold, skip an existing file unless overwriting, announce the entry, create
// its file, inflate it, close it. Where the folders and files go and how the inflated bytes
// reach them (on this thread or another, with events or without) is the sink's business.

#include <cstdint>

#include "archive/engine/EntryReader.h"
#include "archive/engine/ZlibStreams.h"

namespace archive {

struct UnpackSettings {
    bool overwrite = true;      // false keeps existing files (their entries are skipped)
    bool relativePaths = true;  // false puts every file directly into the target folder
};

// Where one unpacking run puts the entries. `entryPath` (the entry's relative path) is what an
// error about the entry names.
class UnpackSink {
  public:
    virtual ~UnpackSink() = default;

    // Makes the entry's stored folder ("Sub\Deep\" or "") below the target folder, when the
    // sink is set to make folders (read once per entry).
    virtual void makeFolder(const String& storedFolder, const String& entryPath) = 0;
    // Whether a file exists at the target path once everything asked before has been done.
    virtual bool fileExists(const String& targetPath) = 0;
    // The entry is about to be unpacked; false when its bytes are to go nowhere.
    virtual bool announce(const String& targetPath, const Entry& entry) = 0;
    // Creates the file below the target folder that receives the entry's bytes.
    virtual void createFile(const String& relativeFile, const String& entryPath) = 0;
    // Inflates the entry into the file created (or nowhere); returns the bytes inflated.
    virtual std::int64_t pour(EntryInflater& inflater, const Entry& entry) = 0;
    // The entry's inflation ended: its file is closed.
    virtual void finish(const String& targetPath, std::int64_t inflated) = 0;
};

// Unpacks every entry that `reader` reads into `targetFolder` ("" or with a trailing
// delimiter). Raises EReadError, EUnsafeEntryPath, ECompressionError and what the sink raises;
// entries after an error are not read.
void unpackEntries(EntryReader& reader, const String& targetFolder, const UnpackSettings& settings,
                   UnpackSink& sink);

}  // namespace archive
