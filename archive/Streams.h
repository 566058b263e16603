#pragma once
// Byte streams with 64-bit positions: the file-backed TFileStream (opened with an access and a
// sharing mode) and the memory-backed TMemoryStream (one growable block below 2 GiB).

#include <cstdint>
#include <memory>

#include "platform/FileSystem.h"

namespace archive {

using rtl::String;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
  public:
    virtual ~TStream() = default;

    // Reads up to `count` bytes; returns how many came. Never raises for a short read.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes up to `count` bytes; returns how many were taken.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    virtual std::int64_t Size();
    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // A read that must be complete: raises EReadError ("Stream-Lesefehler") when it is not.
    void ReadBuffer(void* buffer, std::int64_t count);
    // A write that must be complete: raises EWriteError ("Stream-Schreibfehler") otherwise.
    void WriteBuffer(const void* buffer, std::int64_t count);
};

// Open modes of a file stream.
enum class TFileMode {
    OpenRead,  // an existing file, read access
    Create,    // created anew or emptied, read and write access, no sharing
};

class TFileStream : public TStream {
  public:
    // OpenRead raises EFOpenError, Create raises EFCreateError; both with the system's reason.
    TFileStream(const String& fileName, TFileMode mode,
                platform::Share share = platform::Share::Read);

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;

  private:
    platform::File file_;
};

class TMemoryStream : public TStream {
  public:
    // The block never reaches 2 GiB; growing past that raises EOutOfMemory.
    static constexpr std::int64_t kMaxSize = 0x7FFFFFFF;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return size_; }

    // Sets the size, keeping the content up to it; raises EOutOfMemory when it cannot.
    void SetSize(std::int64_t size);
    // Makes room for `capacity` bytes in one block, keeping size and content; false (and
    // nothing changed) when that much cannot be had. Room never written takes no physical
    // memory on the systems we run on, so a generous estimate costs only address space.
    bool TryReserve(std::int64_t capacity);
    // Fills the stream with exactly `count` bytes of `source`; raises EReadError if it has fewer.
    void LoadFrom(TStream& source, std::int64_t count);
    // Creates the file (no sharing) and writes the whole content to it.
    void SaveToFile(const String& fileName);

    const std::uint8_t* Memory() const { return data_.get(); }
    std::uint8_t* Memory() { return data_.get(); }

  private:
    void reserve(std::int64_t capacity);
    // Moves the content into a new block of `capacity` bytes; false when it cannot be had.
    bool moveTo(std::int64_t capacity);

    std::unique_ptr<std::uint8_t[]> data_;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace archive
