// Win32 file services: wide API throughout, sharing modes as CreateFileW gives them.

#include <windows.h>

#include <string>

#include "archive/ArchiveErrors.h"
#include "archive/FileSystem.h"

namespace archive::fs {

namespace {

HANDLE asHandle(void* h) {
    return static_cast<HANDLE>(h);
}

String systemText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    String text = n && buffer ? rtl::fromWide(buffer, n) : String();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.pop_back();
    return text;
}

DWORD shareFlags(Share share) {
    switch (share) {
        case Share::ReadWrite:
            return FILE_SHARE_READ | FILE_SHARE_WRITE;
        case Share::Read:
            return FILE_SHARE_READ;
        case Share::None:
            return 0;
    }
    return 0;
}

bool isDelimiter(char16_t c) {
    return c == u'\\' || c == u'/';
}

// The path of an open file or folder with every link and mount point resolved, as
// "\\?\C:\..." (or the NT name where the volume has no drive letter); "" on failure.
String finalPathOf(HANDLE h) {
    for (DWORD kind : {VOLUME_NAME_DOS, VOLUME_NAME_NT}) {
        const DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | kind);
        if (n == 0) continue;
        std::wstring buffer(n, L'\0');
        const DWORD m = GetFinalPathNameByHandleW(h, buffer.data(), n, FILE_NAME_NORMALIZED | kind);
        if (m > 0 && m < n) return rtl::fromWide(buffer.c_str(), m);
    }
    return {};
}

// The path with every link resolved, or "" when it cannot be opened (a dangling link).
String resolvedPath(const String& path) {
    HANDLE h = CreateFileW(rtl::wide(path.empty() ? String(u".") : path), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    String resolved = finalPathOf(h);
    CloseHandle(h);
    return resolved;
}

// Both paths come from finalPathOf, normalised alike, so a plain comparison is exact.
bool isWithin(const String& path, const String& folder) {
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || folder.back() == u'\\' || path[folder.size()] == u'\\';
}

// The length of the deepest part of `full` below its first `folderLength` characters that
// exists as a name (on Windows a link counts, a dangling one too); folderLength when nothing
// below exists.
size_t deepestExisting(String full, size_t folderLength) {
    for (;;) {
        while (full.size() > folderLength && isDelimiter(full.back()))
            full.pop_back();
        if (full.size() <= folderLength) return folderLength;
        if (GetFileAttributesW(rtl::wide(full)) != INVALID_FILE_ATTRIBUTES) return full.size();
        const size_t slash = full.find_last_of(u"\\/");
        if (slash == String::npos || slash < folderLength) return folderLength;
        full.resize(slash);
    }
}

}  // namespace

bool isPathDelimiter(char16_t c) {
    return c == u'\\';
}

String includeTrailingDelimiter(const String& path) {
    if (path.empty() || path.back() == u'\\') return path;
    return path + u'\\';
}

File::File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

File::~File() {
    close();
}

File File::openRead(const String& path, Share share) {
    HANDLE h = CreateFileW(rtl::wide(path), GENERIC_READ, shareFlags(share), nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const String reason = lastErrorText();  // before anything else can change it
        throw EFOpenError(expandFileName(path), reason);
    }
    File f;
    f.handle_ = h;
    return f;
}

File File::create(const String& path) {
    HANDLE h = CreateFileW(rtl::wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const String reason = lastErrorText();
        throw EFCreateError(expandFileName(path), reason);
    }
    File f;
    f.handle_ = h;
    return f;
}

bool File::isOpen() const {
    return handle_ != nullptr;
}

std::int64_t File::read(void* buffer, std::int64_t count) {
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
        DWORD got = 0;
        if (!ReadFile(asHandle(handle_), p + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

std::int64_t File::write(const void* buffer, std::int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
        DWORD put = 0;
        if (!WriteFile(asHandle(handle_), p + done, want, &put, nullptr) || put == 0) break;
        done += put;
    }
    return done;
}

std::int64_t File::seek(std::int64_t offset, int origin) {
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(asHandle(handle_), distance, &result, method)) return -1;
    return result.QuadPart;
}

std::int64_t File::size() {
    LARGE_INTEGER size;
    return GetFileSizeEx(asHandle(handle_), &size) ? size.QuadPart : 0;
}

void File::close() {
    if (handle_) CloseHandle(asHandle(handle_));
    handle_ = nullptr;
}

const String& FolderGuard::resolvedFolder() {
    if (resolvedFolder_.empty()) resolvedFolder_ = resolvedPath(folder_);
    return resolvedFolder_;
}

std::optional<String> FolderGuard::pathToOpen(const String& relativePath) {
    const String full = folder_ + relativePath;
    const size_t deepest = deepestExisting(full, folder_.size());
    if (deepest == folder_.size()) return full;  // nothing there to follow
    const String resolved = resolvedPath(full.substr(0, deepest));
    if (resolved.empty() || !isWithin(resolved, resolvedFolder())) return std::nullopt;
    // The name itself exists: open the place it resolves to, which was just judged.
    for (size_t i = deepest; i < full.size(); ++i)
        if (!isDelimiter(full[i])) return full;
    return resolved;
}

bool FolderGuard::staysInside(const String& relativePath) {
    return pathToOpen(relativePath).has_value();
}

std::optional<File> FolderGuard::create(const String& relativePath) {
    const std::optional<String> where = pathToOpen(relativePath);
    if (!where) return std::nullopt;
    const String full = folder_ + relativePath;
    const bool nameWasFree = GetFileAttributesW(rtl::wide(full)) == INVALID_FILE_ATTRIBUTES;
    // A reparse point put at the name since the test is opened itself, not followed.
    HANDLE h =
        CreateFileW(rtl::wide(*where), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD error = GetLastError();
    if (h == INVALID_HANDLE_VALUE) throw EFCreateError(expandFileName(full), systemText(error));
    File f;
    f.handle_ = h;
    // Some links are invisible to the test above (Wine shows a dangling Unix link as no file at
    // all, and follows it when creating): judge where the file really landed.
    const String landed = finalPathOf(h);
    if (isWithin(landed, resolvedFolder())) return f;
    f.close();
    // Take back a file made out there. Wine reports even that one as existing before, so a name
    // that showed nothing before counts as made by us too.
    if ((error != ERROR_ALREADY_EXISTS || nameWasFree) && !landed.empty())
        DeleteFileW(rtl::wide(landed));
    return std::nullopt;
}

bool forceDirectories(const String& path) {
    // Win32 takes "/" as a delimiter too, so the chain is split at both.
    String p = path;
    while (p.size() > 1 && (p.back() == u'\\' || p.back() == u'/'))
        p.pop_back();
    if (p.empty()) return false;
    if (directoryExists(p)) return true;
    const size_t slash = p.find_last_of(u"\\/");
    // Stop at a drive ("C:") or the start of a UNC name.
    if (slash != String::npos && slash > 0 && p[slash - 1] != u':' && p[slash - 1] != u'\\' &&
        !forceDirectories(p.substr(0, slash)))
        return false;
    return CreateDirectoryW(rtl::wide(p), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool fileExists(const String& path) {
    const DWORD attrs = GetFileAttributesW(rtl::wide(path));
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoryExists(const String& path) {
    const DWORD attrs = GetFileAttributesW(rtl::wide(path));
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool deleteFile(const String& path) {
    return DeleteFileW(rtl::wide(path));
}

bool renameFile(const String& from, const String& to) {
    return MoveFileExW(rtl::wide(from), rtl::wide(to), MOVEFILE_REPLACE_EXISTING);
}

bool listDirectory(const String& folder, const std::function<void(const DirEntry&)>& visit) {
    WIN32_FIND_DATAW data;
    const String pattern = folder + u"*.*";
    HANDLE find = FindFirstFileW(rtl::wide(pattern), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    struct Closer {
        HANDLE h;
        ~Closer() { FindClose(h); }
    } closer{find};
    do {
        visit(DirEntry{rtl::fromWide(data.cFileName),
                       (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &data));
    return true;
}

String expandFileName(const String& path) {
    if (path.empty()) return path;
    const DWORD n = GetFullPathNameW(rtl::wide(path), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring buffer(n, L'\0');
    const DWORD m = GetFullPathNameW(rtl::wide(path), n, buffer.data(), nullptr);
    if (m == 0 || m >= n) return path;
    return rtl::fromWide(buffer.c_str(), m);
}

std::string toAnsi(const String& text) {
    if (text.empty()) return {};
    const int wlen = static_cast<int>(text.size());
    // No best-fit look-alikes: a full-width solidus must not turn into a path delimiter.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, rtl::wide(text), wlen, nullptr,
                                      0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, rtl::wide(text), wlen, out.data(), n, nullptr,
                        nullptr);
    return out;
}

String fromAnsi(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int len = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), len, nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), len, out.data(), n);
    return rtl::fromWide(out.c_str(), out.size());
}

String lastErrorText() {
    return systemText(GetLastError());
}

}  // namespace archive::fs
