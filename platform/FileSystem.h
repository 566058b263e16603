#pragma once
// The operating system's file services, behind one interface: FileSystem_win.cpp uses the wide
// Win32 API, FileSystem_posix.cpp the POSIX one. Paths are Windows-style UTF-16 texts (see
// Paths.h). Failures to open or create a file raise FileError (SystemError.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "rtl/Text.h"

namespace platform {

// Who else may use a file while we hold it open.
enum class Share {
    ReadWrite,  // others may read and write
    Read,       // others may read; nobody may write (and we fail if someone already writes)
    None,       // nobody else may open it
};

// An open file. Move-only; closes itself.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing file for reading; raises FileError.
    static File openRead(const String& path, Share share);
    // Creates the file anew (or empties it) for reading and writing, sharing nothing, normal
    // attributes; raises FileError.
    static File create(const String& path);

    bool isOpen() const;
    // Reads up to `count` bytes; returns how many came (0 at the end or on a failed read).
    std::int64_t read(void* buffer, std::int64_t count);
    // Writes up to `count` bytes; returns how many went out (fewer only on failure).
    std::int64_t write(const void* buffer, std::int64_t count);
    // Moves to `offset` from the origin (0 start, 1 current, 2 end); returns the new position or
    // -1 on failure.
    std::int64_t seek(std::int64_t offset, int origin);
    std::int64_t size();
    void close();

#ifdef _WIN32
    using NativeHandle = void*;  // a HANDLE
#else
    using NativeHandle = int;  // a file descriptor
#endif
    // Takes over a handle opened for reading and writing elsewhere in this layer.
    static File adopt(NativeHandle handle);

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Creates the folder with all missing parents; "C:\\A\\B\\" and "C:\\A\\B" alike, either delimiter.
// Returns whether the folder exists afterwards.
bool forceDirectories(const String& path);
// A file (or a link to one) exists at the path; a folder does not count.
bool fileExists(const String& path);
// A folder exists at the path (links followed).
bool directoryExists(const String& path);
// Both paths name the same file or folder (links followed); false when either cannot be reached.
bool sameFile(const String& a, const String& b);
// Deletes a file; false when it could not be deleted.
bool deleteFile(const String& path);
// Renames a file, replacing the target; false on failure.
bool renameFile(const String& from, const String& to);

// One item of a folder listing, in the file system's order; "." and ".." are passed along too.
struct DirEntry {
    String name;
    bool isDirectory;  // links to folders count as folders
};
// Lists the folder; returns false (and calls nothing) when it cannot be listed.
bool listDirectory(const String& folder, const std::function<void(const DirEntry&)>& visit);

// The path made absolute against the current folder, as error messages show it.
String expandFileName(const String& path);

// Conversion to and from the system's ANSI code page (Windows-1252 off Windows). A character
// the code page cannot represent becomes "?"; no best-fit look-alikes are ever substituted.
std::string toAnsi(const String& text);
String fromAnsi(std::string_view bytes);

}  // namespace platform
