// The target guard on Windows. Each folder and file below the target folder is opened or made
// by NtCreateFile relative to the open handle of its parent folder, so that the name is looked up
// in that very folder, whatever its path leads to by now; a reparse point met on the way is opened
// itself first. Every opened part and file is also judged by its final path, which catches
// links the system does not show as reparse points (and Wine, which shows Unix links as what they
// lead to and looks names up by path). A file is opened without truncation and emptied only after
// that judgement; one with other names (hard links) is replaced, not written through.

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "platform/TargetGuard.h"
#include "platform/WinHandles.h"

namespace platform {

namespace {

// Folders are shared with everybody, ourselves included: what keeps us inside is the handle a
// name is looked up in, not the folder's name.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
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

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// The target folder itself, links followed: the caller chose its path.
UniqueKernelHandle openTarget(const String& path) {
    return adoptFileHandle(CreateFileW(rtl::wide(path), kFolderAccess, kFolderShare, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// What openBelow did: opened something that was there, or made it.
enum class Opened { Existing, Made };

// Opens (FILE_OPEN) or opens or makes (FILE_OPEN_IF) the single part `name` in the folder
// `parent`. Empty on failure, with the system's error as the last error.
UniqueKernelHandle openBelow(HANDLE parent, const String& name, ACCESS_MASK access, ULONG share,
                             ULONG disposition, ULONG options, Opened* opened = nullptr) {
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(rtl::wide(name));
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    const NTSTATUS result = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status,
                                         nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return {};
    }
    if (opened) *opened = status.Information == FILE_CREATED ? Opened::Made : Opened::Existing;
    return UniqueKernelHandle(handle);
}

// Takes back what we made out there, by its handle: exactly that folder or file goes.
void removeMade(UniqueKernelHandle made) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(made.get(), FileDispositionInfo, &remove, sizeof remove);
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
        folderHandle = openTarget(path);
        if (!folderHandle && create && isMissing(GetLastError())) {
            if (!forceDirectories(folder)) fail(shownPath, GetLastError());
            folderHandle = openTarget(path);
        }
        if (!folderHandle) fail(shownPath, GetLastError());
        resolvedFolder = finalPathOf(folderHandle.get());
        if (resolvedFolder.empty()) {
            const DWORD error = GetLastError();
            folderHandle.reset();
            fail(shownPath, error);
        }
    }

    bool inside(HANDLE h) {
        const String landed = finalPathOf(h);
        return !landed.empty() && isWithin(landed, resolvedFolder);
    }

    // The folder `part` in the folder `parent`, made first when missing and `create` is set.
    // Empty when a link there leads out (or nowhere); a folder made out there is taken back.
    UniqueKernelHandle step(HANDLE parent, const String& part, bool create,
                            const String& shownPath) {
        Opened opened = Opened::Existing;
        UniqueKernelHandle folder =
            openBelow(parent, part, kFolderAccess | (create ? DELETE : 0), kFolderShare,
                      create ? FILE_OPEN_IF : FILE_OPEN,
                      FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &opened);
        if (!folder) fail(shownPath, GetLastError());
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(folder.get(), &info)) fail(shownPath, GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            folder = openBelow(parent, part, kFolderAccess, kFolderShare, FILE_OPEN,
                               FILE_DIRECTORY_FILE);
            if (!folder) return {};  // dangling
        }
        if (inside(folder.get())) return folder;
        if (opened == Opened::Made) removeMade(std::move(folder));
        return {};
    }

    // Opens (and with `create` makes) the folder `relative`, holding each part; null when a
    // link on the way leads out.
    HANDLE openFolder(const String& relative, bool create, const String& shownPath) {
        const std::vector<String> parts = partsOf(relative);
        String key;
        for (const String& part : parts)
            key += (key.empty() ? u"" : u"\\") + part;
        if (lastKnown && key == lastFolder) return lastFolderHandle();
        openTargetFolder(create, shownPath);
        std::vector<UniqueKernelHandle> chain;
        for (const String& part : parts) {
            if (part == u"..") return nullptr;
            UniqueKernelHandle next = step(chain.empty() ? folderHandle.get() : chain.back().get(),
                                           part, create, shownPath);
            if (!next) return nullptr;
            chain.push_back(std::move(next));
        }
        lastKnown = true;
        lastFolder = std::move(key);
        lastChain = std::move(chain);
        return lastFolderHandle();
    }

    HANDLE lastFolderHandle() const {
        return lastChain.empty() ? folderHandle.get() : lastChain.back().get();
    }

    std::optional<File> createIn(HANDLE folder, const String& name, const String& shownPath) {
        // Wine shows a dangling link as nothing, follows it when creating and calls the file it
        // made there an existing one: a name that showed nothing counts as made by us.
        const bool nameWasFree =
            GetFileAttributesW(rtl::wide(shownPath)) == INVALID_FILE_ATTRIBUTES;
        Opened opened = Opened::Existing;
        UniqueKernelHandle file =
            openBelow(folder, name, kFileAccess, 0, FILE_OPEN_IF,
                      FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &opened);
        if (!file) fail(shownPath, GetLastError());
        if (!inside(file.get())) {
            if (opened == Opened::Made || nameWasFree) removeMade(std::move(file));
            return std::nullopt;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file.get(), &info)) fail(shownPath, GetLastError());
        const bool throughLink = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        if (throughLink) {
            // A link at the name itself: followed when what it leads to is inside.
            file = openBelow(folder, name, kFileAccess, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
            if (!file || !inside(file.get())) return std::nullopt;
            if (!GetFileInformationByHandle(file.get(), &info)) fail(shownPath, GetLastError());
        }
        if (opened == Opened::Made) return File::adopt(file.release());
        if (GetFileType(file.get()) != FILE_TYPE_DISK) fail(shownPath, ERROR_ALREADY_EXISTS);
        if (info.nNumberOfLinks <= 1) {
            if (!SetEndOfFile(file.get())) fail(shownPath, GetLastError());
            return File::adopt(file.release());
        }
        return replaced(std::move(file), throughLink ? nullptr : folder, name, shownPath);
    }

    // A file with other names (hard links) that someone planted: its name goes to a new file and
    // the old one keeps its other names and its content. `folder` holds it under `name`; null when
    // it was reached through a link, and is made anew where that led.
    std::optional<File> replaced(UniqueKernelHandle file, HANDLE folder, const String& name,
                                 const String& shownPath) {
        const String where = finalPathOf(file.get());
        FILE_DISPOSITION_INFO remove{TRUE};
        if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove))
            fail(shownPath, GetLastError());
        file.reset();
        file = folder ? openBelow(folder, name, kFileAccess, 0, FILE_CREATE,
                                  FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT)
                      : adoptFileHandle(CreateFileW(
                            rtl::wide(where), kFileAccess, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) fail(shownPath, GetLastError());
        if (inside(file.get())) return File::adopt(file.release());
        removeMade(std::move(file));
        return std::nullopt;
    }
};

TargetGuard::TargetGuard(String folder) : state_(std::make_unique<State>()) {
    state_->folder = std::move(folder);
}
TargetGuard::TargetGuard(TargetGuard&&) noexcept = default;
TargetGuard& TargetGuard::operator=(TargetGuard&&) noexcept = default;
TargetGuard::~TargetGuard() = default;

bool TargetGuard::makeFolder(const String& relativeFolder) {
    return state_->openFolder(relativeFolder, true, state_->folder + relativeFolder) != nullptr;
}

std::optional<File> TargetGuard::createFile(const String& relativePath) {
    const String shownPath = state_->folder + relativePath;
    const size_t cut = relativePath.find_last_of(u"\\/");
    const String folder = cut == String::npos ? String() : relativePath.substr(0, cut);
    const String name = cut == String::npos ? relativePath : relativePath.substr(cut + 1);
    if (name == u"..") return std::nullopt;
    const HANDLE parent = state_->openFolder(folder, false, shownPath);
    if (!parent) return std::nullopt;
    return state_->createIn(parent, name, shownPath);
}

}  // namespace platform
