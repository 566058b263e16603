/*
 * Wraps zlib for compressing and inflating one entry at a time. EntryDeflater makes its state and
 * output buffer on the first non-empty feed, resets the state on each later entry's first data,
 * and writes full kZlibChunk buffers to the entry's stream as they fill, then the partial rest at
 * finish. EntryInflater pulls input pieces from EntryData and serves requests smaller than
 * kLookAhead from a look-ahead buffer and larger ones directly. A fault met while filling ahead is
 * held in aheadError_ and raised only when a request reaches it, so both request paths fail where
 * a direct inflate would.
 */
#include "archive/engine/ZlibStreams.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/ArchiveErrors.h"

namespace archive {

EntryDeflater::EntryDeflater(int level) : level_(level) {}

EntryDeflater::~EntryDeflater() {
    if (initialised_) deflateEnd(&z_);
}

void EntryDeflater::begin(TStream& out) {
    out_ = &out;
    inEntry_ = false;
}

void EntryDeflater::feed(const std::uint8_t* data, std::uint32_t size) {
    if (size == 0) return;
    if (!inEntry_) {
        if (!initialised_) {
            if (!buffer_) {
                buffer_.reset(new (std::nothrow) std::uint8_t[kZlibChunk]);
                if (!buffer_) throw EOutOfMemory();
            }
            const int rc =
                deflateInit2(&z_, level_, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
            if (rc != Z_OK) throw ECompressionError(rc);
            initialised_ = true;
        } else {
            // begin only clears inEntry_, so a later entry's reset happens here, on that entry's
            // first non-empty block.
            const int rc = deflateReset(&z_);
            if (rc != Z_OK) throw ECompressionError(rc);
        }
        z_.next_out = buffer_.get();
        z_.avail_out = kZlibChunk;
        inEntry_ = true;
    }
    z_.next_in = const_cast<std::uint8_t*>(data);
    z_.avail_in = size;
    drain(Z_NO_FLUSH);
}

void EntryDeflater::drain(int flush) {
    for (;;) {
        const int rc = deflate(&z_, flush);
        // Z_BUF_ERROR only means no progress was possible; it is tolerated here and raised below
        // only when output still has room and the goal is unmet.
        if (rc < 0 && rc != Z_BUF_ERROR) throw ECompressionError(rc);
        if (z_.avail_out == 0) {
            flushOutput();
            continue;
        }
        // With Z_FINISH the loop ends at Z_STREAM_END; otherwise it ends once all input is taken,
        // leaving partial output in buffer_ for later feeds.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_in == 0) return;
        if (rc == Z_BUF_ERROR) throw ECompressionError(rc);
    }
}

void EntryDeflater::flushOutput() {
    out_->WriteBuffer(buffer_.get(), kZlibChunk - z_.avail_out);
    z_.next_out = buffer_.get();
    z_.avail_out = kZlibChunk;
}

void EntryDeflater::finish() {
    if (!inEntry_) return;
    z_.next_in = nullptr;
    z_.avail_in = 0;
    drain(Z_FINISH);
    // drain writes only full buffers, so the last partly filled one goes out here.
    flushOutput();
    inEntry_ = false;
}

EntryInflater::~EntryInflater() {
    if (initialised_) inflateEnd(&z_);
}

void EntryInflater::begin(EntryData& data) {
    data_ = &data;
    started_ = false;
    finished_ = false;
    aheadAt_ = aheadEnd_ = 0;
    aheadError_ = Z_OK;
}

void EntryInflater::start() {
    // Later entries reset the state instead of building a new one, keeping the window allocated by
    // the first.
    const int rc = initialised_ ? inflateReset(&z_) : inflateInit2(&z_, kWindowBits);
    if (rc != Z_OK) throw ECompressionError(rc);
    initialised_ = true;
    started_ = true;
    z_.avail_in = 0;
}

std::uint32_t EntryInflater::inflateInto(std::uint8_t* out, std::uint32_t room, int& error) {
    error = Z_OK;
    if (finished_) return 0;
    z_.next_out = out;
    z_.avail_out = room;
    while (z_.avail_out > 0) {
        if (z_.avail_in == 0) {
            const std::uint8_t* chunk = nullptr;
            const std::uint32_t n = data_->nextChunk(chunk, kZlibChunk);
            // Input ran out: a cut stream returns what it made, with error Z_OK and finished_
            // still false.
            if (n == 0) break;
            z_.next_in = const_cast<std::uint8_t*>(chunk);
            z_.avail_in = n;
        }
        const int rc = inflate(&z_, Z_NO_FLUSH);
        // A preset dictionary is never used by this format: asking for one is damage.
        if (rc < 0 || rc == Z_NEED_DICT) {
            error = rc == Z_NEED_DICT ? Z_DATA_ERROR : rc;
            break;
        }
        if (rc == Z_STREAM_END) {
            finished_ = true;
            break;
        }
    }
    return room - z_.avail_out;
}

void EntryInflater::refillAhead() {
    if (!ahead_) {
        ahead_.reset(new (std::nothrow) std::uint8_t[kLookAhead]);
        if (!ahead_) throw EOutOfMemory();
    }
    aheadAt_ = 0;
    aheadEnd_ = inflateInto(ahead_.get(), kLookAhead, aheadError_);
}

std::uint32_t EntryInflater::request(std::uint8_t* out, std::uint32_t room) {
    if (!started_) start();
    std::uint32_t done = takeAhead(out, room);
    if (done == room) return done;
    // Nothing is left ahead. A request that reaches a fault fails as a direct one would.
    if (aheadError_ != Z_OK) throw ECompressionError(aheadError_);
    // Requests of at least kLookAhead bytes skip the copy. A 1024-byte request instead refills
    // 65536 bytes and takes the first 1024, and the next 63 such requests are served from the
    // buffer.
    if (room - done >= kLookAhead) {
        int error = Z_OK;
        done += inflateInto(out + done, room - done, error);
        if (error != Z_OK) throw ECompressionError(error);
        return done;
    }
    refillAhead();
    done += takeAhead(out + done, room - done);
    // Only a request the refill leaves short fails here; a full one ending exactly at the fault
    // was already raised by takeAhead.
    if (done < room && aheadError_ != Z_OK) throw ECompressionError(aheadError_);
    return done;
}

std::uint32_t EntryInflater::requestBlocks(std::uint8_t* out, std::uint32_t room,
                                           std::uint32_t block) {
    if (!started_) start();
    if (aheadError_ != Z_OK) throw ECompressionError(aheadError_);
    int error = Z_OK;
    const std::uint32_t made = inflateInto(out, room, error);
    if (error == Z_OK) return made;
    // A block request that ends exactly where the fault begins fails too (see takeAhead), so
    // only the blocks that end before it were handed out.
    const std::uint32_t handed = made > 0 ? (made - 1) / block * block : 0;
    if (handed == 0) throw ECompressionError(error);
    aheadError_ = error;
    return handed;
}

std::uint32_t EntryInflater::takeAhead(std::uint8_t* out, std::uint32_t room) {
    const std::uint32_t n = std::min(room, aheadEnd_ - aheadAt_);
    // A fault right behind the bytes of this request: zlib, asked for just these bytes, goes
    // on decoding the next code after filling them and fails in the same call.
    if (aheadError_ != Z_OK && n == room && aheadAt_ + n == aheadEnd_)
        throw ECompressionError(aheadError_);
    if (n > 0) std::memcpy(out, ahead_.get() + aheadAt_, n);
    aheadAt_ += n;
    return n;
}

}  // namespace archive
