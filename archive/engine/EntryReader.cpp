/*
 * Reads archive entries from a stream through one buffer of kBufferSize bytes. position_ is the
 * offset of the next byte to consume, streamPosition_ is where the stream really is after reading
 * ahead, and the buffer holds the bytes from position_ onward. next parses one header and sets
 * dataLeft_ to its compressed size. nextChunk hands that data out as pointers into the buffer. The
 * following next skips whatever was not taken.
 */
#include "archive/engine/EntryReader.h"

#include <algorithm>
#include <cstring>

#include "archive/ArchiveErrors.h"
#include "archive/engine/FileSystem.h"

namespace archive {

std::uint32_t MemoryEntryData::nextChunk(const std::uint8_t*& data, std::uint32_t max) {
    // Returns pointers into the memory block, not copies, and returns 0 once left_ is used up.
    const std::uint32_t n = std::min(max, left_);
    data = next_;
    next_ += n;
    left_ -= n;
    return n;
}

EntryReader::EntryReader(TStream& stream)
    : stream_(stream),
      end_(stream.Size()),
      position_(stream.Position()),
      streamPosition_(position_),
      buffer_(new std::uint8_t[kBufferSize]) {}

EntryReader::~EntryReader() {
    // Leave the stream where reading ended, not where reading ahead did.
    if (streamPosition_ != position_) stream_.SetPosition(position_);
}

bool EntryReader::next(Entry& entry) {
    // The skip is capped at what the stream holds, so a compressed size past the end moves
    // position_ to end_ and the next header read returns false without an error.
    skip(std::min<std::int64_t>(dataLeft_, end_ - position_));
    dataLeft_ = 0;
    if (position_ >= end_) return false;
    // One header is at most 520 bytes: ask for its fixed part first, then for each text.
    need(1);
    const std::uint8_t folderLength = buffer_[bufferAt_];
    need(1 + folderLength + 1);
    entry.folder = takeText();
    const std::uint8_t nameLength = buffer_[bufferAt_];
    // Covers the name length byte, the name, and the two 4-byte sizes.
    need(1 + nameLength + 8);
    entry.name = takeText();
    entry.originalSize = takeU32();
    entry.compressedSize = takeU32();
    entry.dataOffset = position_;
    entry.folderText = entry.folder;
    // "Sub" becomes "Sub\". An empty folder stays empty, so a top-level file's relativePath is
    // just its name.
    if (!entry.folderText.empty() && entry.folderText.back() != u'\\') entry.folderText += u'\\';
    entry.relativePath = entry.folderText + entry.name;
    dataLeft_ = entry.compressedSize;
    return true;
}

void EntryReader::seekData(const Entry& entry) {
    skip(entry.dataOffset - position_);
    dataLeft_ = entry.compressedSize;
}

std::uint32_t EntryReader::nextChunk(const std::uint8_t*& data, std::uint32_t max) {
    // Never reaches past this entry's data. Returns 0 once that data is consumed.
    const std::uint32_t wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(max, dataLeft_));
    if (wanted == 0) return 0;
    if (buffered() == 0) {
        // The header promised more data, but the stream has ended.
        if (position_ >= end_) throw EReadError();
        fill();
    }
    const std::uint32_t n = std::min(wanted, buffered());
    // This pointer stays valid only until the next fill, which moves and overwrites the buffer.
    data = buffer_.get() + bufferAt_;
    bufferAt_ += n;
    position_ += n;
    dataLeft_ -= n;
    return n;
}

void EntryReader::need(std::uint32_t n) {
    if (buffered() >= n) return;
    // Fails before reading when the rest of the stream cannot hold n bytes.
    if (end_ - position_ < n) throw EReadError();
    fill();
    if (buffered() < n) throw EReadError();
}

void EntryReader::fill() {
    // Keep what is buffered, at the front.
    const std::uint32_t kept = buffered();
    if (kept > 0 && bufferAt_ > 0) std::memmove(buffer_.get(), buffer_.get() + bufferAt_, kept);
    bufferAt_ = 0;
    bufferEnd_ = kept;
    // The stream is moved only after a skip left the buffer; otherwise reading ahead already left
    // it at position_ + kept.
    if (streamPosition_ != position_ + kept) {
        stream_.SetPosition(position_ + kept);
        streamPosition_ = position_ + kept;
    }
    // Room is limited by free buffer space and by end_. It is 0 when everything up to end_ is
    // already buffered.
    const std::int64_t room = std::min<std::int64_t>(kBufferSize - kept, end_ - streamPosition_);
    if (room <= 0) return;
    const std::int64_t got = stream_.Read(buffer_.get() + kept, room);
    if (got != room) throw EReadError();  // the stream is shorter than its size said
    bufferEnd_ += static_cast<std::uint32_t>(got);
    streamPosition_ += got;
}

void EntryReader::skip(std::int64_t n) {
    // A skip inside the buffer only advances bufferAt_. A negative skip (from seekData) or a long
    // one drops the buffer.
    if (n >= 0 && n <= buffered()) {
        bufferAt_ += static_cast<std::uint32_t>(n);
    } else {
        bufferAt_ = bufferEnd_ = 0;  // the stream is moved at the next fill
    }
    position_ += n;
}

std::uint8_t EntryReader::takeByte() {
    ++position_;
    return buffer_[bufferAt_++];
}

std::uint32_t EntryReader::takeU32() {
    const std::uint8_t* b = buffer_.get() + bufferAt_;
    // Little-endian. The top byte is cast to unsigned so that shifting it by 24 stays within
    // uint32.
    const std::uint32_t v =
        b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    bufferAt_ += 4;
    position_ += 4;
    return v;
}

String EntryReader::takeText() {
    const std::uint8_t length = takeByte();
    // The earlier need made sure all length bytes of the text are buffered. They are converted
    // from the ANSI code page.
    const auto* bytes = reinterpret_cast<const char*>(buffer_.get() + bufferAt_);
    bufferAt_ += length;
    position_ += length;
    return fs::fromAnsi(std::string_view(bytes, length));
}

}  // namespace archive
