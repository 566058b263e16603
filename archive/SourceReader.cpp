#include "archive/SourceReader.h"

#include <algorithm>

#include "archive/ArchiveErrors.h"

namespace archive {

namespace {

fs::File openSource(const String& path, bool ignoreExclusive) {
    try {
        return fs::File::openRead(path, ignoreExclusive ? fs::Share::ReadWrite : fs::Share::Read);
    } catch (const fs::FileError& e) {
        throw EFOpenError(e.path(), e.reason());
    }
}

}  // namespace

SourceReader::SourceReader(const String& path, bool ignoreExclusive)
    : file_(openSource(path, ignoreExclusive)), chunk_(new std::uint8_t[kChunk]) {}

std::uint32_t SourceReader::readBlock(const std::uint8_t*& block) {
    if (used_ == filled_ && !ended_) {
        filled_ = file_.read(chunk_.get(), kChunk);
        used_ = 0;
        ended_ = filled_ < kChunk;
    }
    const std::int64_t n = std::min(kBlockSize, filled_ - used_);
    block = chunk_.get() + used_;
    used_ += n;
    return static_cast<std::uint32_t>(n);
}

std::int64_t compressEntry(SourceReader& source, EntryDeflater& deflater,
                           TMemoryStream& entryBuffer,
                           const std::function<bool(std::int64_t)>& afterBlock) {
    // Room for the largest stream zlib can make of the file (its compressBound), taken up
    // front: the buffer then never moves while it fills, which spares copying it and holding
    // the old block beside the new one, and the part zlib does not fill costs no memory.
    const std::int64_t size = source.size();
    entryBuffer.TryReserve(std::min<std::int64_t>(
        size + (size >> 12) + (size >> 14) + (size >> 25) + 13, TMemoryStream::kMaxSize));
    deflater.begin(entryBuffer);
    std::int64_t position = 0;
    std::uint32_t n = 0;
    do {
        const std::uint8_t* block = nullptr;
        n = source.readBlock(block);
        position += n;
        deflater.feed(block, n);
        if (!afterBlock(position)) break;
    } while (n != 0);
    deflater.finish();
    return position;
}

}  // namespace archive
