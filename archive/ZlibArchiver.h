#pragma once
// TZlibArchiver: packs a folder into an archive and unpacks, lists and tests archives.
//
// Walk-through
//   TZlibArchiver a;                                   // defaults: StorePaths, level -1, ...
//   a.SetOnProgress([](TObject*, int32_t pos, int32_t total) { ... });
//   a.CompressDirectory(u"C:\\Src", true, u"C:\\Out\\XVT_SETUP.inst");   // pack
//   std::vector<String> names; a.ListStoredFiles(u"C:\\Out\\XVT_SETUP.inst", names);
//   a.DecompressFile(u"C:\\Out\\XVT_SETUP.inst", u"C:\\Dest", true, true);  // unpack
//
// Format: see ArchiveFormat.h. Every call runs on the calling thread and raises its events
// there. Failures are exceptions (ArchiveErrors.h); the component catches only one itself, a
// source file that cannot be opened while packing, which it reports through OnFileSkip.
//
// Unpacking, entry by entry: read the header (EReadError when cut), refuse an unsafe path
// (EUnsafeEntryPath), create the entry's folder (ForceDirectoriesFlag), read the compressed
// data (EReadError when cut), skip an existing file unless Overwrite, raise
// OnDecompressingFile, create the target (EFCreateError), inflate in write blocks of 1024 bytes
// with OnProgress(bytes written, original size) after each block, the last empty one included,
// then OnDecompressedFile(bytes inflated). A target file that was being written when an error
// came keeps the bytes written so far; entries after the error are not read.
//
// Nothing is written outside the target folder: besides unsafe paths, an entry whose folder or
// file a link planted below the target folder (symbolic link, junction) would carry outside it
// is refused with EUnsafeEntryPath, before its folders are made or its file is created; links
// that stay inside are followed. The target folder's own path is the caller's and not judged.
//
// Bounds: unpacking streams each entry through inflate (an entry's compressed size is checked
// against what is left of the archive before its file is created), holding a 128 KiB read
// buffer, zlib's inflate state with 64 KiB inflated ahead, one 1024-byte write block and a
// 128 KiB file write buffer, whatever the size of the entries. Packing holds the current file's
// compressed data (up to 32 MiB, the rest in a temporary file beside the archive), zlib's
// deflate state and 128 KiB of buffers, and, when it returns the archive as a memory stream,
// that archive (below 2 GiB).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "archive/ArchiveErrors.h"
#include "archive/Streams.h"
#include "rtl/Component.h"
#include "rtl/Events.h"

namespace archive {

using rtl::TObject;
struct SourceFile;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TProgressEvent =
    std::function<void(TObject* Sender, std::int32_t Position, std::int32_t Total)>;
using TFileEvent = std::function<void(TObject* Sender, const String& FileName)>;
using TFileBeforeWriteEvent =
    std::function<void(TObject* Sender, const String& FileName, bool& WriteFile)>;
using TFileAfterWriteEvent =
    std::function<void(TObject* Sender, const String& FileName, std::uint32_t FileSize)>;
// A plain callback, not bound to an object.
using TFileSkipEvent = void (*)(TObject* Sender, const String& Filename, const String& errortype,
                                const String& errormessage);

class TZlibArchiver : public rtl::TComponent {
  public:
    // Size of the blocks in which files are read (packing) and written (unpacking); each block
    // is followed by one OnProgress and one test of the pause and stop flags.
    static constexpr std::int64_t kBlockSize = 1024;

    explicit TZlibArchiver(rtl::TComponent* AOwner = nullptr);

    // --- Unpacking -----------------------------------------------------------------------

    // Opens FileName (sharing read access only: fails with EFOpenError while someone writes
    // it), unpacks it as DecompressStream does, closes it, and raises OnCompletedAction when
    // all went well.
    void DecompressFile(const String& FileName, const String& Directory, bool Overwrite,
                        bool RelativePaths);
    // Unpacks the archive that Stream holds from its position to its end into Directory
    // ("" = the current folder). Overwrite false keeps existing files (the entry is skipped
    // without events); RelativePaths false puts every file directly into Directory. The stream
    // is not owned.
    void DecompressStream(TStream& Stream, const String& Directory, bool Overwrite,
                          bool RelativePaths);
    // Appends the relative path of every entry ("Sub\a.txt") to FileList, after what it held.
    // Inflates nothing and checks no paths. A compressed size that reaches past the end ends
    // the listing after that entry's path, without an error.
    void ListStoredFiles(const String& FileName, std::vector<String>& FileList);
    // From now on every entry (in this call and later ones) gets at most one write block.
    void StopDecompression() { FTerminateDecompress = true; }

    // --- Packing -------------------------------------------------------------------------

    // Packs every non-empty file of Directory (and of its subfolders when Recursive) into a
    // new in-memory archive, positioned at 0; the caller owns it.
    std::unique_ptr<TMemoryStream> CompressDirectory(const String& Directory, bool Recursive);
    // Deletes FileName, packs as above into a new FileName (EFCreateError, EWriteError),
    // created once the folder was listed. When packing fails no archive is left at FileName
    // (after a failed write, what was written stays). Neither the archive nor one entry is held
    // in memory whole: files of any size below 4 GiB are packed.
    void CompressDirectory(const String& Directory, bool Recursive, const String& FileName);
    // From now on every file (in this call and later ones) is read for one block only.
    void StopCompression() { FTerminateCompress = true; }

    // --- Properties ----------------------------------------------------------------------

    bool StorePaths() const { return FStorePaths; }
    void SetStorePaths(bool v) { FStorePaths = v; }
    // Opens source files sharing read and write access, so files being written are packed.
    bool IgnoreExclusive() const { return FIgnoreExclusive; }
    void SetIgnoreExclusive(bool v) { FIgnoreExclusive = v; }
    // -1 (zlib's default, 6) or 0..9; anything else fails at the first file with data.
    std::int32_t CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(std::int32_t v) { FCompressionLevel = v; }
    bool ForceDirectoriesFlag() const { return FForceDirectoriesFlag; }
    void SetForceDirectoriesFlag(bool v);

    // The pause flags may be set and cleared from any thread while a call runs; a paused call
    // sleeps in steps of 1 ms between blocks.
    bool CompressionPaused() const { return FCompressionPause; }
    void SetCompressionPaused(bool v) { FCompressionPause = v; }
    bool DecompressionPaused() const { return FDecompressionPause; }
    void SetDecompressionPaused(bool v) { FDecompressionPause = v; }

    const TProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent e) { FOnProgress = std::move(e); }
    const TFileEvent& OnCompressingFile() const { return FOnCompressingFile; }
    void SetOnCompressingFile(TFileEvent e) { FOnCompressingFile = std::move(e); }
    const TFileEvent& OnCompressedFile() const { return FOnCompressedFile; }
    void SetOnCompressedFile(TFileEvent e) { FOnCompressedFile = std::move(e); }
    const TNotifyEvent& OnCompletedAction() const { return FOnCompletedAction; }
    void SetOnCompletedAction(TNotifyEvent e) { FOnCompletedAction = std::move(e); }
    TFileSkipEvent OnFileSkip() const { return FOnFileSkip; }
    void SetOnFileSkip(TFileSkipEvent e) { FOnFileSkip = e; }
    const TFileBeforeWriteEvent& OnDecompressingFile() const { return FOnDecompressingFile; }
    void SetOnDecompressingFile(TFileBeforeWriteEvent e) { FOnDecompressingFile = std::move(e); }
    const TFileAfterWriteEvent& OnDecompressedFile() const { return FOnDecompressedFile; }
    void SetOnDecompressedFile(TFileAfterWriteEvent e) { FOnDecompressedFile = std::move(e); }

  protected:
    // Every progress report of packing and unpacking passes through here; a derived class may
    // take the reports over.
    virtual void DoProgress(std::int32_t Position, std::int32_t Total);

  private:
    class FileSink;

    // Packs the files the walk found into Target, with this component's settings and events;
    // compressed data beyond EntryMemoryBudget per entry waits in a file in SpillFolder.
    void PackFiles(const std::vector<SourceFile>& Files, TStream& Target, const String& SpillFolder,
                   std::int64_t EntryMemoryBudget);
    void waitWhile(const std::atomic<bool>& pause, const std::function<void()>& beforeSleep);

    bool FStorePaths = true;
    bool FIgnoreExclusive = false;
    std::int32_t FCompressionLevel = -1;
    TProgressEvent FOnProgress;
    TFileEvent FOnCompressingFile;
    TFileEvent FOnCompressedFile;
    TNotifyEvent FOnCompletedAction;
    TFileSkipEvent FOnFileSkip = nullptr;
    TFileBeforeWriteEvent FOnDecompressingFile;
    TFileAfterWriteEvent FOnDecompressedFile;
    std::atomic<bool> FTerminateCompress{false};
    std::atomic<bool> FTerminateDecompress{false};
    std::atomic<bool> FCompressionPause{false};
    std::atomic<bool> FDecompressionPause{false};
    std::atomic<bool> FForceDirectoriesFlag{true};
};

}  // namespace archive
