#pragma once
// Reading a source file in 1024-byte blocks for packing, and compressing it into one entry.
// Shared by the component's own packing and the multi-threaded packer, so both give the same
// bytes.

#include <cstdint>
#include <functional>
#include <memory>

#include "archive/FileSystem.h"
#include "archive/Streams.h"
#include "archive/ZlibStreams.h"

namespace archive {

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

// Compresses the rest of `source` into `entryBuffer` with `deflater`, block by block, calling
// `afterBlock(bytesReadSoFar)` after every read (the final empty one included); reading stops
// after a block for which it returns false. The zlib stream is finished in every case.
// Returns the number of bytes read.
std::int64_t compressEntry(SourceReader& source, EntryDeflater& deflater,
                           TMemoryStream& entryBuffer,
                           const std::function<bool(std::int64_t)>& afterBlock);

}  // namespace archive
