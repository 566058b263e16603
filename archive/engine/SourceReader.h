#pragma once
// Reading a source file in 1024-byte blocks for packing, and compressing it into one entry.
// The one packing loop (PackEngine.h) uses these for the component and the tool alike.

#include <cstdint>
#include <functional>
#include <memory>

#include "archive/engine/FileSystem.h"
#include "archive/Streams.h"
#include "archive/engine/ZlibStreams.h"

namespace archive {

// Opens a source file for packing; raises EFOpenError. `ignoreExclusive` shares read and write
// access, otherwise read only.
fs::File openSource(const String& path, bool ignoreExclusive);

// Hands out a file's bytes in blocks of at most 1024, reading larger pieces underneath (a
// system call per kilobyte would dominate the packing time). A failed read counts as the end.
class SourceReader {
  public:
    static constexpr std::int64_t kBlockSize = 1024;

    // Raises EFOpenError. `ignoreExclusive` shares read and write access, otherwise read only.
    SourceReader(const String& path, bool ignoreExclusive);

    std::int64_t size() { return file_.size(); }
    // The next block; 0 at the end of the file.
    std::uint32_t readBlock(const std::uint8_t*& block);

  private:
    static constexpr std::int64_t kChunk = 64 * 1024;
    fs::File file_;
    std::unique_ptr<std::uint8_t[]> chunk_;
    std::int64_t used_ = 0;
    std::int64_t filled_ = 0;
    bool ended_ = false;
};

// The compressed data of one entry on its way to the archive. It has to be complete before
// the entry's header (which holds its length) can be written, so it waits here: in memory up to
// a budget, beyond that in a temporary file, so that the size of an entry is bounded by the
// disk and not by memory. The temporary file is removed with the spool.
class EntrySpool : public TStream {
  public:
    // Keeps everything in memory: past TMemoryStream's limit a write raises EOutOfMemory.
    static constexpr std::int64_t kMemoryOnly = TMemoryStream::kMaxSize;

    // `spillFolder`: where the temporary file goes, "" or with a trailing delimiter.
    EntrySpool(String spillFolder, std::int64_t memoryBudget);
    ~EntrySpool() override;
    EntrySpool(const EntrySpool&) = delete;
    EntrySpool& operator=(const EntrySpool&) = delete;

    // Room for about `expected` bytes, within the memory budget; a hint only.
    void expect(std::int64_t expected);
    // Appends; the spool is written front to back only.
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return size_; }

    // Appends everything written so far to `target` (EWriteError, EReadError).
    void copyTo(TStream& target);

  private:
    void spill();

    String spillFolder_;
    std::int64_t memoryBudget_;
    std::int64_t size_ = 0;
    TMemoryStream memory_;
    String spillPath_;
    std::unique_ptr<TFileStream> spill_;
};

// Compresses the rest of `source` into `entryBuffer` with `deflater`, block by block, calling
// `afterBlock(bytesReadSoFar)` after every read (the final empty one included); reading stops
// after a block for which it returns false. The zlib stream is finished in every case.
// Returns the number of bytes read.
std::int64_t compressEntry(SourceReader& source, EntryDeflater& deflater, EntrySpool& entryBuffer,
                           const std::function<bool(std::int64_t)>& afterBlock);

}  // namespace archive
