#pragma once
// zlib deflate and inflate states for one entry at a time, reset (not rebuilt) between entries:
// deflateReset/inflateReset give the same bytes as a fresh state and spare the allocator.

#include <zlib.h>

#include <cstdint>
#include <memory>

#include "archive/engine/EntryReader.h"
#include "archive/Streams.h"

namespace archive {

// Window bits 15 with the zlib header and Adler-32 trailer; memory level 8.
inline constexpr int kWindowBits = 15;
inline constexpr int kMemLevel = 8;
// Deflate output is gathered in this many bytes before it moves to the entry buffer, and
// inflate input is handed to zlib in chunks of at most this size.
inline constexpr std::uint32_t kZlibChunk = 131072;

// Compresses entries one after another into an entry buffer (any stream) each. The state is made
// when the first block holding data arrives, so a bad level surfaces there as "zlib returned:
// Stream error" and an entry without data gets no zlib stream at all.
class EntryDeflater {
  public:
    explicit EntryDeflater(int level);
    ~EntryDeflater();
    EntryDeflater(const EntryDeflater&) = delete;
    EntryDeflater& operator=(const EntryDeflater&) = delete;

    // Starts a new entry whose compressed bytes are written to `out`.
    void begin(TStream& out);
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
    TStream* out_ = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

// Inflates entries one after another, handing out the output in requests of up to n bytes.
class EntryInflater {
  public:
    EntryInflater() = default;
    ~EntryInflater();
    EntryInflater(const EntryInflater&) = delete;
    EntryInflater& operator=(const EntryInflater&) = delete;

    // Starts a new entry whose data field `data` hands out (not owned; must outlive the entry).
    // Input goes to zlib in the pieces it gives, of at most kZlibChunk bytes.
    void begin(EntryData& data);
    // Gives up to `room` bytes: full requests while the stream has that much, then the rest,
    // then 0. A cut stream yields what its bytes hold; a damaged one raises ECompressionError
    // for the first request that reaches the fault, after handing out everything before it.
    std::uint32_t request(std::uint8_t* out, std::uint32_t room);
    // Inflates straight into `out` what requests of `block` bytes each would hand out
    // together, up to `room` (a multiple of `block`): the same bytes, without a copy. At a
    // fault it hands out the blocks that such requests would have handed out before it, and the
    // next call raises the ECompressionError. Not to be mixed with request() within an entry.
    std::uint32_t requestBlocks(std::uint8_t* out, std::uint32_t room, std::uint32_t block);
    // True once the stream's end (with a good Adler-32) was reached and handed out.
    bool finished() const { return finished_ && aheadAt_ == aheadEnd_; }
    // Bytes of the entry that inflate has not taken (behind the stream's end once finished).
    std::uint32_t unusedInput() const { return z_.avail_in + (data_ ? data_->dataLeft() : 0); }

  private:
    // Small requests (unpacking asks for 1024 bytes at a time) are served from this many bytes
    // inflated ahead: zlib called for 1 KiB at a time spends a sixth more time per byte, in
    // its slow path for the last 258 bytes of every output buffer and in the per-call work.
    static constexpr std::uint32_t kLookAhead = 64 * 1024;

    void start();
    // Inflates into `out` until it is full or the stream ends; returns the bytes made. A
    // fault leaves its zlib result in `error` (else Z_OK) with the bytes made before it.
    std::uint32_t inflateInto(std::uint8_t* out, std::uint32_t room, int& error);
    void refillAhead();
    // Copies up to `room` of the bytes inflated ahead to `out`; returns how many.
    std::uint32_t takeAhead(std::uint8_t* out, std::uint32_t room);

    z_stream z_{};
    bool initialised_ = false;
    bool started_ = false;
    bool finished_ = false;
    EntryData* data_ = nullptr;
    std::unique_ptr<std::uint8_t[]> ahead_;
    std::uint32_t aheadAt_ = 0;
    std::uint32_t aheadEnd_ = 0;
    int aheadError_ = Z_OK;  // the fault met right behind the bytes ahead (or handed out)
};

}  // namespace archive
