#include "shell/ShellLinks.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <optional>
#include <vector>

#include "platform/Paths.h"
#include "platform/WinHandles.h"
#include "shell/ComInterfaces.h"
#include "shell/ShellErrors.h"

namespace shell {

using platform::ComPtr;
using platform::RegKey;

namespace {

// Where a place is recorded below HKEY_CURRENT_USER. The base key is created when missing; the
// subkey below it and the value are only ever read.
struct RegistryPlace {
    const wchar_t* key;
    const wchar_t* subkey;
    const char16_t* value;
};

constexpr wchar_t kExplorerKey[] = L"Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer";
constexpr wchar_t kGrpConvKey[] = L"Software\\MicroSoft\\Windows\\CurrentVersion\\GrpConv";
constexpr wchar_t kShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char16_t kProgramsValue[] = u"Programs";

// Nothing here writes a value: the base key is opened for reading (RegCreateKeyExW still
// creates it when missing), the key that holds the value only for querying values. Asking for
// more would only make the lookup fail where the user may read a key but not change it.
constexpr REGSAM kBaseKeyAccess = KEY_READ;
constexpr REGSAM kValueKeyAccess = KEY_QUERY_VALUE;

std::optional<RegistryPlace> registryPlace(ShortcutPlace place) {
    switch (place) {
        case spDesktop:
            return RegistryPlace{kExplorerKey, L"Shell Folders", u"Desktop"};
        case spQuickLaunch:
            return RegistryPlace{kGrpConvKey, L"MapGroups", u"Quick Launch"};
        case spSendTo:
            return RegistryPlace{kExplorerKey, L"Shell Folders", u"SendTo"};
        case spStartMenu:
            return RegistryPlace{kExplorerKey, L"Shell Folders", u"Start Menu"};
        default:
            return std::nullopt;
    }
}

// A string value of `key` as stored: REG_EXPAND_SZ stays unexpanded, the text ends at its first
// NUL. A missing value, an empty one or no key at all give "".
String readStringValue(HKEY key, const String& name) {
    if (!key) return {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, rtl::wide(name), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size == 0) {
        return {};
    }
    // Rounded up, so that a value of an odd byte count fits and is judged by its type.
    std::vector<wchar_t> data((size + 1) / sizeof(wchar_t));
    DWORD received = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, rtl::wide(name), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &received) != ERROR_SUCCESS) {
        throw ERegistryError::DataReadFailed(name);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryError::InvalidDataType(name);
    const auto end = data.begin() + std::min<size_t>(received / sizeof(wchar_t), data.size());
    return rtl::fromWide(data.data(), std::find(data.begin(), end, L'\0') - data.begin());
}

String lookUpFolder(const RegistryPlace& place) {
    RegKey base;
    base.create(HKEY_CURRENT_USER, place.key, kBaseKeyAccess);
    // Without the base key the subkey is looked for directly below HKEY_CURRENT_USER.
    RegKey holder;
    if (holder.open(base ? base.get() : HKEY_CURRENT_USER, place.subkey, kValueKeyAccess) !=
        ERROR_SUCCESS) {
        return {};
    }
    return readStringValue(holder.get(), place.value);
}

String destinationFolder(ShortcutPlace place, const String& folder) {
    if (place == spGivenFolder) return folder;
    const auto recorded = registryPlace(place);
    return recorded ? lookUpFolder(*recorded) : String();
}

constexpr char16_t kPathDelimiters[] = u"\\:";

// The text after the last "\" or ":", the whole path when it holds neither.
String fileNamePart(const String& path) {
    const size_t cut = path.find_last_of(kPathDelimiters);
    return cut == String::npos ? path : path.substr(cut + 1);
}

// The target's file name with its extension (from the last ".") replaced by ".lnk".
String linkName(const String& targetPath) {
    const String name = fileNamePart(targetPath);
    return name.substr(0, name.rfind(u'.')) + u".lnk";
}

String classIdText(REFCLSID id) {
    std::array<wchar_t, 40> text{};
    StringFromGUID2(id, text.data(), static_cast<int>(text.size()));
    return rtl::fromWide(text.data());
}

}  // namespace

String GetSpecialFolderPath(std::int32_t Csidl) {
    std::array<wchar_t, MAX_PATH> buffer{};
    if (!SHGetSpecialFolderPathW(nullptr, buffer.data(), Csidl, FALSE)) return {};
    return rtl::fromWide(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

String CreateShortcut(const String& TargetPath, ShortcutPlace Place, const String& Folder,
                      const String& WorkingFolder, const String& Arguments,
                      const String& Description) {
    ComPtr<IUnknown> object;
    const HRESULT created =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                         IID_IUnknown, object.receiveVoid());
    if (FAILED(created)) throw EComError(created, classIdText(CLSID_ShellLink));
    const ComPtr<IShellLinkW> link = requireInterface<IShellLinkW>(object);
    const ComPtr<IPersistFile> file = requireInterface<IPersistFile>(object);

    // The shell's verdict on each property is not examined: what it refuses keeps its default.
    link->SetPath(rtl::wide(TargetPath));
    link->SetArguments(rtl::wide(Arguments));
    link->SetDescription(rtl::wide(Description));

    const String name = linkName(TargetPath);
    const String destination = destinationFolder(Place, Folder);
    if (destination.empty()) return {};
    // Plain joins: a destination that ends in "\" keeps it, and no folder is created.
    const String linkPath = !Folder.empty() && Place != spGivenFolder
                                ? destination + u'\\' + Folder + u'\\' + name
                                : destination + u'\\' + name;

    link->SetWorkingDirectory(
        rtl::wide(WorkingFolder.empty() ? platform::folderPart(TargetPath) : WorkingFolder));
    // A folder that is missing or not writable leaves no file, silently: the path is returned
    // all the same.
    file->Save(rtl::wide(linkPath), FALSE);
    return linkPath;
}

String GetProgramsFolder() {
    RegKey key;
    if (key.open(HKEY_CURRENT_USER, kShellFoldersKey, kValueKeyAccess) != ERROR_SUCCESS) return {};
    return readStringValue(key.get(), kProgramsValue);
}

}  // namespace shell
