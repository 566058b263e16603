#pragma once
// Reading an archive front to back, one entry at a time. Each header is parsed once, through a
// buffer, into its decoded form; the entry's data field is then handed out in pieces (to the
// inflater) or passed over. Nothing of an entry is held in memory beyond one buffer.

#include <cstdint>
#include <memory>

#include "archive/Streams.h"

namespace archive {

// One entry's header, decoded from the archive's 8-bit texts.
struct Entry {
    String folder;        // the folder text as stored: "Sub\Deep\", "" or, when cut, "Sub\De"
    String folderText;    // the folder with a trailing backslash unless empty: "Sub\Deep\"
    String name;          // the file's name as stored
    String relativePath;  // folder text and name: "Sub\Deep\a.txt" ("Sub\" for an empty name)
    std::uint32_t originalSize = 0;
    std::uint32_t compressedSize = 0;
    std::int64_t dataOffset = 0;  // where the data field begins in the stream
};

// Hands out an entry's data field, piece by piece.
class EntryData {
  public:
    virtual ~EntryData() = default;
    // The next up to `max` bytes of the data field, valid until the next call; 0 at its end.
    virtual std::uint32_t nextChunk(const std::uint8_t*& data, std::uint32_t max) = 0;
    // Bytes of the data field not handed out yet.
    virtual std::uint32_t dataLeft() const = 0;
};

// A data field that lies in memory.
class MemoryEntryData : public EntryData {
  public:
    MemoryEntryData(const std::uint8_t* data, std::uint32_t size) : next_(data), left_(size) {}
    std::uint32_t nextChunk(const std::uint8_t*& data, std::uint32_t max) override;
    std::uint32_t dataLeft() const override { return left_; }

  private:
    const std::uint8_t* next_;
    std::uint32_t left_;
};

class EntryReader : public EntryData {
  public:
    static constexpr std::uint32_t kBufferSize = 128 * 1024;

    // Reads the archive that `stream` holds from its current position to its end; the size is
    // taken once, now. The stream is not owned.
    explicit EntryReader(TStream& stream);
    ~EntryReader() override;
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Moves past what is left of the current entry's data and reads the next header. False at
    // the end of the archive; EReadError when the archive ends inside the header.
    bool next(Entry& entry);
    // The current entry's data field lies wholly inside the archive.
    bool dataFits() const { return dataLeft_ <= end_ - position_; }
    // Bytes of the archive behind the current position.
    std::int64_t remaining() const { return end_ - position_; }
    // Makes `entry` (found by an earlier pass over the same archive) the current one, with its
    // whole data field still to come.
    void seekData(const Entry& entry);

    // The current entry's data. EReadError when the stream has fewer bytes than it claimed.
    std::uint32_t nextChunk(const std::uint8_t*& data, std::uint32_t max) override;
    std::uint32_t dataLeft() const override { return dataLeft_; }

  private:
    // At least `n` bytes (n <= kBufferSize) buffered from the position on, or EReadError.
    void need(std::uint32_t n);
    std::uint32_t buffered() const { return bufferEnd_ - bufferAt_; }
    // Refills the buffer from the position on with as much as it and the archive hold.
    void fill();
    // Moves the position by `n` bytes, either way.
    void skip(std::int64_t n);
    std::uint8_t takeByte();
    std::uint32_t takeU32();
    String takeText();

    TStream& stream_;
    std::int64_t end_;
    std::int64_t position_;        // where the next unread byte lies in the stream
    std::int64_t streamPosition_;  // where the stream stands (behind the buffered bytes)
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint32_t bufferAt_ = 0;
    std::uint32_t bufferEnd_ = 0;
    std::int64_t dataLeft_ = 0;  // of the current entry; may reach past the end of the archive
};

}  // namespace archive
