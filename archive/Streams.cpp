/*
 * Provides the shared stream helpers, a file stream that forwards to fs::File, and a memory stream
 * kept in one growable block. TStream's Size, ReadBuffer and WriteBuffer work only through the
 * virtual Read, Write and Seek, so each subclass supplies just those. TMemoryStream tracks size_,
 * capacity_ and position_ separately; every growth goes through moveTo, which replaces the block
 * only once the new allocation has succeeded.
 */
#include "archive/Streams.h"

#include <cstring>
#include <new>

#include "archive/ArchiveErrors.h"
#include "archive/engine/FileSystem.h"

namespace archive {

std::int64_t TStream::Size() {
    // Finds the size by seeking to the end and then back, so Seek must return the resulting
    // position.
    const std::int64_t here = Position();
    const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    // A count of zero or below never raises.
    if (count > 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError();
}

namespace {

// Turns fs::FileError into the archive's error for the mode; Create ignores `share` and always
// opens without sharing.
fs::File openFile(const String& fileName, TFileMode mode, fs::Share share) {
    try {
        return mode == TFileMode::Create ? fs::File::create(fileName)
                                         : fs::File::openRead(fileName, share);
    } catch (const fs::FileError& e) {
        if (mode == TFileMode::Create) throw EFCreateError(e.path(), e.reason());
        throw EFOpenError(e.path(), e.reason());
    }
}

}  // namespace

TFileStream::TFileStream(const String& fileName, TFileMode mode, fs::Share share)
    : file_(openFile(fileName, mode, share)) {}

// Zero or negative counts return 0 without touching the file.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    return count > 0 ? file_.read(buffer, count) : 0;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    return count > 0 ? file_.write(buffer, count) : 0;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return file_.seek(offset, static_cast<int>(origin));
}

std::int64_t TFileStream::Size() {
    return file_.size();
}

void TMemoryStream::reserve(std::int64_t capacity) {
    if (capacity <= capacity_) return;
    if (capacity > kMaxSize) throw EOutOfMemory();
    // Grow by half again, so that appending stays linear.
    std::int64_t grown = std::max<std::int64_t>(capacity, capacity_ + capacity_ / 2);
    grown = std::min<std::int64_t>(std::max<std::int64_t>(grown, 4096), kMaxSize);
    if (!moveTo(grown)) throw EOutOfMemory();
}

bool TMemoryStream::TryReserve(std::int64_t capacity) {
    // Unlike reserve, this takes exactly `capacity` with no growth margin, and it reports failure
    // instead of raising.
    if (capacity <= capacity_) return true;
    return capacity <= kMaxSize && moveTo(capacity);
}

bool TMemoryStream::moveTo(std::int64_t capacity) {
    std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[capacity]);
    if (!bigger) return false;
    // Copies only the used size_ bytes, not the old capacity.
    if (size_) std::memcpy(bigger.get(), data_.get(), static_cast<size_t>(size_));
    data_ = std::move(bigger);
    capacity_ = capacity;
    return true;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw EOutOfMemory();
    reserve(size);
    size_ = size;
    // Shrinking below the position pulls the position back to the new end.
    position_ = std::min(position_, size_);
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // A position past the end yields 0 bytes, not a negative count.
    const std::int64_t n = std::max<std::int64_t>(0, std::min(count, size_ - position_));
    if (n > 0) std::memcpy(buffer, data_.get() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const std::int64_t end = position_ + count;
    if (end > size_) {
        reserve(end);
        // A gap left by seeking past the end reads as zeros.
        if (position_ > size_) std::memset(data_.get() + size_, 0, position_ - size_);
        size_ = end;
    }
    std::memcpy(data_.get() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent ? position_
                                                                 : size_;
    // Seeking before the start clamps to 0; seeking past the end is allowed.
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
}

void TMemoryStream::LoadFrom(TStream& source, std::int64_t count) {
    // The old content is replaced: never copy it, nor hold it beside a bigger block.
    if (count > capacity_) {
        // Freeing the old block first means the larger block is never held beside it.
        data_.reset();
        capacity_ = 0;
    }
    size_ = 0;
    position_ = 0;
    SetSize(count);
    // If the source runs short, EReadError is raised after the size has already been set to
    // `count`.
    source.ReadBuffer(data_.get(), count);
}

void TMemoryStream::SaveToFile(const String& fileName) {
    TFileStream file(fileName, TFileMode::Create);
    file.WriteBuffer(data_.get(), size_);
}

}  // namespace archive
