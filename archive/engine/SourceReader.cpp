#include "archive/engine/SourceReader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>

#include "archive/ArchiveErrors.h"

namespace archive {

fs::File openSource(const String& path, bool ignoreExclusive) {
    try {
        return fs::File::openRead(path, ignoreExclusive ? fs::Share::ReadWrite : fs::Share::Read);
    } catch (const fs::FileError& e) {
        throw EFOpenError(e.path(), e.reason());
    }
}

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

namespace {

// A name no other spool of this or another process picks at the same time.
String uniqueSpillName() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed =
        std::random_device{}() * 0x100000001ull ^ std::random_device{}();
    char text[40];
    std::snprintf(text, sizeof text, ".pack-%016llx.tmp",
                  static_cast<unsigned long long>(seed + 0x9E3779B97F4A7C15ull * ++counter));
    return rtl::fromUtf8(text);
}

}  // namespace

EntrySpool::EntrySpool(String spillFolder, std::int64_t memoryBudget)
    : spillFolder_(std::move(spillFolder)), memoryBudget_(memoryBudget) {}

EntrySpool::~EntrySpool() {
    if (!spill_) return;
    spill_.reset();
    fs::deleteFile(spillPath_);
}

void EntrySpool::expect(std::int64_t expected) {
    if (!spill_) memory_.TryReserve(std::min(expected, memoryBudget_));
}

std::int64_t EntrySpool::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    if (!spill_ && size_ + count > memoryBudget_ && memoryBudget_ < kMemoryOnly) spill();
    const std::int64_t n = spill_ ? spill_->Write(buffer, count) : memory_.Write(buffer, count);
    size_ += n;
    return n;
}

std::int64_t EntrySpool::Seek(std::int64_t offset, TSeekOrigin origin) {
    // Only where the next write goes can be asked for.
    (void)offset;
    (void)origin;
    return size_;
}

void EntrySpool::spill() {
    spillPath_ = spillFolder_ + uniqueSpillName();
    spill_ = std::make_unique<TFileStream>(spillPath_, TFileMode::Create);
    spill_->WriteBuffer(memory_.Memory(), memory_.Size());
    memory_ = TMemoryStream();  // gives its block back
}

void EntrySpool::copyTo(TStream& target) {
    if (!spill_) {
        target.WriteBuffer(memory_.Memory(), memory_.Size());
        return;
    }
    constexpr std::int64_t kPiece = 1024 * 1024;
    std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kPiece]);
    spill_->SetPosition(0);
    for (std::int64_t left = size_; left > 0;) {
        const std::int64_t n = std::min(left, kPiece);
        spill_->ReadBuffer(piece.get(), n);
        target.WriteBuffer(piece.get(), n);
        left -= n;
    }
    spill_->Seek(0, TSeekOrigin::soEnd);
}

std::int64_t compressEntry(SourceReader& source, EntryDeflater& deflater, EntrySpool& entryBuffer,
                           const std::function<bool(std::int64_t)>& afterBlock) {
    // Room for the largest stream zlib can make of the file (its compressBound), taken up
    // front: the buffer then never moves while it fills, which spares copying it and holding
    // the old block beside the new one, and the part zlib does not fill costs no memory.
    const std::int64_t size = source.size();
    entryBuffer.expect(size + (size >> 12) + (size >> 14) + (size >> 25) + 13);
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
