#pragma once
// zlib deflate and inflate states for one entry at a time, reset (not rebuilt) between entries:
// deflateReset/inflateReset give the same bytes as a fresh state and spare the allocator.

#include <zlib.h>

#include <cstdint>
#include <memory>

#include "archive/Streams.h"

namespace archive {

// Window bits 15 with the zlib header and Adler-32 trailer; memory level 8.
inline constexpr int kWindowBits = 15;
inline constexpr int kMemLevel = 8;
// Deflate output is gathered in this many bytes before it moves to the entry buffer, and
// inflate input is handed to zlib in chunks of at most this size.
inline constexpr std::uint32_t kZlibChunk = 131072;

// Compresses entries one after another into an entry buffer each. The state is made when the
// first block holding data arrives, so a bad level surfaces there as "zlib returned: Stream
// error" and an entry without data gets no zlib stream at all.
class EntryDeflater {
  public:
    explicit EntryDeflater(int level);
    ~EntryDeflater();
    EntryDeflater(const EntryDeflater&) = delete;
    EntryDeflater& operator=(const EntryDeflater&) = delete;

    // Starts a new entry whose compressed bytes are appended to `out`.
    void begin(TMemoryStream& out);
    void feed(const std::uint8_t* data, std::uint32_t size);
    // Ends the entry's stream (if it has one) with Z_FINISH and flushes it to `out`.
    void finish();

  private:
    void drain(int flush);
    void flushOutput();

    int level_;
    z_stream z_{};
    bool initialised_ = false;
    bool inEntry_ = false;  // a stream of the current entry is open
    TMemoryStream* out_ = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

// Inflates entries one after another, handing out the output in requests of up to n bytes.
class EntryInflater {
  public:
    EntryInflater() = default;
    ~EntryInflater();
    EntryInflater(const EntryInflater&) = delete;
    EntryInflater& operator=(const EntryInflater&) = delete;

    // Starts a new entry over `size` bytes at `data` (not copied; must outlive the entry).
    void begin(const std::uint8_t* data, std::uint32_t size);
    // Gives up to `room` bytes: full requests while the stream has that much, then the rest,
    // then 0. A cut stream yields what its bytes hold; a damaged one raises ECompressionError.
    std::uint32_t request(std::uint8_t* out, std::uint32_t room);
    // True once the stream's end (with a good Adler-32) was reached.
    bool finished() const { return finished_; }
    // Bytes of the entry that inflate has not taken (behind the stream's end once finished).
    std::uint32_t unusedInput() const { return z_.avail_in + left_; }

  private:
    z_stream z_{};
    bool initialised_ = false;
    bool started_ = false;
    bool finished_ = false;
    const std::uint8_t* next_ = nullptr;
    std::uint32_t left_ = 0;
};

}  // namespace archive
