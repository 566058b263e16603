// The target guard on Windows. Each folder part below the target folder is opened itself, not
// what a reparse point there leads to, and held open without delete sharing while files are made
// below it, so that it cannot be renamed or replaced meanwhile. Every opened part and file is
// judged by its final path, which also catches links the system does not show as reparse points
// (Wine shows Unix links as what they lead to). A file is opened without truncation and emptied
// only after that judgement; one with other names (hard links) is replaced, not written through.

#include <windows.h>

#include <vector>

#include "platform/TargetGuard.h"
#include "platform/WinHandles.h"

namespace platform {

namespace {

constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFileAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

[[noreturn]] void fail(const String& shownPath, DWORD error) {
    throw FileError(expandFileName(shownPath), systemErrorText(error));
}

// A folder path too long for the system to hold a file in (as forceDirectories judges it).
bool tooLongForFolder(const String& path) {
    return path.rfind(u"\\\\?\\", 0) != 0 && expandFileName(path).size() >= MAX_PATH - 12;
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The parts of a relative path ("\" or "/" delimited), without empty parts and ".".
std::vector<String> partsOf(const String& relative) {
    std::vector<String> parts;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of(u"\\/", start);
        if (end == String::npos) end = relative.size();
        String part = relative.substr(start, end - start);
        if (!part.empty() && part != u".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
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

// Both paths come from finalPathOf, normalised alike, so a plain comparison is exact.
bool isWithin(const String& path, const String& folder) {
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || folder.back() == u'\\' || path[folder.size()] == u'\\';
}

// A folder part: the part itself, or with `followLink` what a link there leads to.
UniqueKernelHandle openFolderPart(const String& path, bool followLink) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return adoptFileHandle(CreateFileW(rtl::wide(path), FILE_READ_ATTRIBUTES, kShareAllButDelete,
                                       nullptr, OPEN_EXISTING, flags, nullptr));
}

UniqueKernelHandle openFile(const String& path, DWORD disposition, bool followLink) {
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return adoptFileHandle(
        CreateFileW(rtl::wide(path), kFileAccess, 0, nullptr, disposition, flags, nullptr));
}

}  // namespace

struct TargetGuard::State {
    String folder;
    UniqueKernelHandle folderHandle;  // the target folder, once opened
    String resolvedFolder;            // its final path
    bool lastKnown = false;
    String lastFolder;                          // the parts of the folder used last, "\" joined
    std::vector<UniqueKernelHandle> lastChain;  // each of its parts, held open

    void openTargetFolder(bool create, const String& shownPath) {
        if (folderHandle) return;
        // Too long is not a link leading out: it is said as such, and nothing is made.
        if (tooLongForFolder(folder)) fail(shownPath, ERROR_FILENAME_EXCED_RANGE);
        const String path = folder.empty() ? String(u".") : folder;
        folderHandle = openFolderPart(path, true);
        if (!folderHandle && create && isMissing(GetLastError())) {
            if (!forceDirectories(folder)) fail(shownPath, GetLastError());
            folderHandle = openFolderPart(path, true);
        }
        if (!folderHandle) fail(shownPath, GetLastError());
        resolvedFolder = finalPathOf(folderHandle.get());
        if (resolvedFolder.empty()) {
            const DWORD error = GetLastError();
            folderHandle.reset();
            fail(shownPath, error);
        }
    }

    bool inside(HANDLE h, String* where = nullptr) {
        const String landed = finalPathOf(h);
        if (where) *where = landed;
        return !landed.empty() && isWithin(landed, resolvedFolder);
    }

    // The folder part at `path`, made first when missing and `create` is set. Empty when a link
    // there leads out (or nowhere); a folder made out there is taken back.
    UniqueKernelHandle step(const String& path, bool create, const String& shownPath) {
        bool made = false;
        UniqueKernelHandle part = openFolderPart(path, false);
        if (!part && create && isMissing(GetLastError())) {
            made = CreateDirectoryW(rtl::wide(path), nullptr) != FALSE;
            if (!made && GetLastError() != ERROR_ALREADY_EXISTS) fail(shownPath, GetLastError());
            part = openFolderPart(path, false);
        }
        if (!part) fail(shownPath, GetLastError());
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(part.get(), &info)) fail(shownPath, GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            part = openFolderPart(path, true);
            if (!part) return {};  // dangling
        } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            fail(shownPath, ERROR_DIRECTORY);
        }
        String landed;
        if (inside(part.get(), &landed)) return part;
        part.reset();
        if (made && !landed.empty()) RemoveDirectoryW(rtl::wide(landed));
        return {};
    }

    // Opens (and with `create` makes) the folder `relative`, holding each part; false when a
    // link on the way leads out.
    bool openFolder(const String& relative, bool create, const String& shownPath) {
        const std::vector<String> parts = partsOf(relative);
        String key;
        for (const String& part : parts)
            key += (key.empty() ? u"" : u"\\") + part;
        if (lastKnown && key == lastFolder) return true;
        openTargetFolder(create, shownPath);
        std::vector<UniqueKernelHandle> chain;
        String path = folder;
        for (const String& part : parts) {
            if (part == u"..") return false;
            path += part;
            UniqueKernelHandle next = step(path, create, shownPath);
            if (!next) return false;
            chain.push_back(std::move(next));
            path += u'\\';
        }
        lastKnown = true;
        lastFolder = std::move(key);
        lastChain = std::move(chain);
        return true;
    }

    std::optional<File> createAt(const String& path, const String& shownPath) {
        // Wine shows a dangling link as nothing and follows it when creating: a name that
        // showed nothing counts as made by us, wherever the file landed.
        const bool nameWasFree = GetFileAttributesW(rtl::wide(path)) == INVALID_FILE_ATTRIBUTES;
        UniqueKernelHandle file = openFile(path, OPEN_ALWAYS, false);
        if (!file) fail(shownPath, GetLastError());
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS && !nameWasFree;
        String landed;
        if (!inside(file.get(), &landed)) {
            file.reset();
            if (!existed && !landed.empty()) DeleteFileW(rtl::wide(landed));
            return std::nullopt;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file.get(), &info)) fail(shownPath, GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link at the name itself: followed when what it leads to is inside.
            file = openFile(path, OPEN_EXISTING, true);
            if (!file) return std::nullopt;  // dangling
            if (!inside(file.get(), &landed)) return std::nullopt;
            if (!GetFileInformationByHandle(file.get(), &info)) fail(shownPath, GetLastError());
        }
        if (!existed) return File::adopt(file.release());
        return emptied(std::move(file), info, landed, shownPath);
    }

    // An existing file, judged to be inside: a regular file with no other name is emptied; one
    // with other names gives its name to a new file. Nothing else is used.
    std::optional<File> emptied(UniqueKernelHandle file, const BY_HANDLE_FILE_INFORMATION& info,
                                const String& landed, const String& shownPath) {
        if (GetFileType(file.get()) != FILE_TYPE_DISK ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            fail(shownPath, ERROR_ALREADY_EXISTS);
        if (info.nNumberOfLinks <= 1) {
            if (!SetEndOfFile(file.get())) fail(shownPath, GetLastError());
            return File::adopt(file.release());
        }
        FILE_DISPOSITION_INFO remove{TRUE};
        if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove))
            fail(shownPath, GetLastError());
        file.reset();
        file = openFile(landed, CREATE_NEW, false);
        if (!file) fail(shownPath, GetLastError());
        String fresh;
        if (!inside(file.get(), &fresh)) {
            file.reset();
            if (!fresh.empty()) DeleteFileW(rtl::wide(fresh));
            return std::nullopt;
        }
        return File::adopt(file.release());
    }
};

TargetGuard::TargetGuard(String folder) : state_(std::make_unique<State>()) {
    state_->folder = std::move(folder);
}
TargetGuard::TargetGuard(TargetGuard&&) noexcept = default;
TargetGuard& TargetGuard::operator=(TargetGuard&&) noexcept = default;
TargetGuard::~TargetGuard() = default;

bool TargetGuard::makeFolder(const String& relativeFolder) {
    return state_->openFolder(relativeFolder, true, state_->folder + relativeFolder);
}

std::optional<File> TargetGuard::createFile(const String& relativePath) {
    const String shownPath = state_->folder + relativePath;
    const size_t cut = relativePath.find_last_of(u"\\/");
    const String folder = cut == String::npos ? String() : relativePath.substr(0, cut);
    const String name = cut == String::npos ? relativePath : relativePath.substr(cut + 1);
    if (name == u"..") return std::nullopt;
    if (!state_->openFolder(folder, false, shownPath)) return std::nullopt;
    return state_->createAt(shownPath, shownPath);
}

}  // namespace platform
