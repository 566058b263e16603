// Win32 file services: wide API throughout, sharing modes as CreateFileW gives them.

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/WinHandles.h"

namespace platform {

namespace {

HANDLE asHandle(void* h) {
    return static_cast<HANDLE>(h);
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

// The path without trailing delimiters, except where that would change what it names: a root
// such as "C:\\" or "\\" keeps its delimiter.
String withoutTrailingDelimiter(String path) {
    while (path.size() > 1 && isDelimiter(path.back()) && !(path.size() == 3 && path[1] == u':'))
        path.pop_back();
    return path;
}

// "\\\\?\\..." takes the path as it is, beyond MAX_PATH.
bool isLongPathForm(const String& path) {
    return path.rfind(u"\\\\?\\", 0) == 0;
}

// The folder that holds `path` (given without trailing delimiter), with its delimiter; "" for
// none.
String parentFolder(const String& path) {
    const size_t cut = path.find_last_of(u"\\/");
    if (cut == String::npos || cut + 1 >= path.size()) return {};
    return path.substr(0, cut + 1);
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
        throw FileError(expandFileName(path), reason);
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
        throw FileError(expandFileName(path), reason);
    }
    File f;
    f.handle_ = h;
    return f;
}

File File::adopt(NativeHandle handle) {
    File f;
    f.handle_ = handle;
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

bool forceDirectories(const String& path) {
    const String folder = withoutTrailingDelimiter(path);
    if (folder.empty()) return false;
    if (directoryExists(folder)) return true;
    // A folder the system could not hold a file in (its path leaves no room below MAX_PATH for
    // a name) is not begun: no chain of parents is left behind.
    if (!isLongPathForm(folder) && expandFileName(folder).size() >= MAX_PATH - 12) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // The parent first; a path without one ("Neu", "C:Neu") is made in the current folder.
    if (const String parent = parentFolder(folder); !parent.empty()) forceDirectories(parent);
    if (CreateDirectoryW(rtl::wide(folder), nullptr)) return true;
    const DWORD error = GetLastError();  // for the caller, past the test below
    if (directoryExists(folder)) return true;
    SetLastError(error);
    return false;
}

bool fileExists(const String& path) {
    const DWORD attrs = GetFileAttributesW(rtl::wide(path));
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoryExists(const String& path) {
    const DWORD attrs = GetFileAttributesW(rtl::wide(path));
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// The volume and file index of what the path names (links followed), as one key.
std::optional<std::pair<DWORD, ULONGLONG>> fileIdentity(const String& path) {
    // Opened for no access at all: a file that others hold open can still be judged.
    const UniqueKernelHandle file(
        adoptFileHandle(CreateFileW(rtl::wide(path.empty() ? u"." : path), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return std::make_pair(info.dwVolumeSerialNumber,
                          (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

}  // namespace

bool sameFile(const String& a, const String& b) {
    const auto ia = fileIdentity(a);
    return ia && ia == fileIdentity(b);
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
    const UniqueFindHandle find = adoptFindHandle(FindFirstFileW(rtl::wide(pattern), &data));
    if (!find) return false;
    do {
        visit(DirEntry{rtl::fromWide(data.cFileName),
                       (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find.get(), &data));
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

}  // namespace platform
