#pragma once
// The operating system's file services, behind one interface: FileSystem_win.cpp uses the wide
// Win32 API, FileSystem_posix.cpp the POSIX one. Paths are Windows-style UTF-16 texts; off
// Windows a backslash is a folder delimiter too and becomes "/" on disk.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "rtl/Text.h"

namespace archive::fs {

using rtl::String;

// The delimiter this platform adds when it gives a path a trailing delimiter.
#ifdef _WIN32
inline constexpr char16_t kPathDelimiter = u'\\';
#else
inline constexpr char16_t kPathDelimiter = u'/';
#endif

bool isPathDelimiter(char16_t c);

// Appends the platform's delimiter unless the path already ends in one; "" stays "".
String includeTrailingDelimiter(const String& path);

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

    // Opens an existing file for reading; raises EFOpenError.
    static File openRead(const String& path, Share share);
    // Creates the file anew (or empties it) for reading and writing, sharing nothing, normal
    // attributes; raises EFCreateError.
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

  private:
    friend class FolderGuard;

#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Keeps what unpacking writes inside one folder, whatever links (symbolic links, junctions,
// mount points) someone planted below it. A path below the folder is safe when the deepest part
// of it that already exists, with all its links resolved, still lies inside the folder; a link
// that leads out, or that cannot be resolved (a dangling one), makes it unsafe. Links that stay
// inside are followed. Parts above the folder (the folder's own path) are not judged: the caller
// chose them.
class FolderGuard {
  public:
    // `folder` as the caller forms target paths: "" for the current folder, else with a
    // trailing delimiter.
    explicit FolderGuard(String folder) : folder_(std::move(folder)) {}

    // False when the existing part of `relativePath` leads outside the folder (see above).
    bool staysInside(const String& relativePath);
    // Creates the file `relativePath` below the folder as File::create does, after the same
    // test, and opens it without following a link planted at its own name since then (POSIX
    // O_NOFOLLOW; FILE_FLAG_OPEN_REPARSE_POINT on Windows, where the opened file's final path is
    // checked once more). Returns nothing, and leaves nothing behind outside the folder, when
    // a link would have taken the file outside. Raises EFCreateError as File::create does.
    std::optional<File> create(const String& relativePath);

  private:
    // Where the file `relativePath` is to be opened: the path itself, or, when a file or link
    // exists at that name, the place it resolves to. Nothing when that place is outside.
    std::optional<String> pathToOpen(const String& relativePath);
    // The folder with its links resolved; "" while it does not exist. Kept once found.
    const String& resolvedFolder();

    String folder_;
    String resolvedFolder_;
};

// Creates the folder with all missing parents. Returns false when it could not be made.
bool forceDirectories(const String& path);
// A file (or a link to one) exists at the path; a folder does not count.
bool fileExists(const String& path);
// A folder exists at the path (links followed).
bool directoryExists(const String& path);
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

// The system's text for the last failed file operation of this thread.
String lastErrorText();

}  // namespace archive::fs
