/*
 * Reads back what the installer left in the system, from outside the installer: shortcut files
 * through the shell's link object, folder paths and the Quick Launch value in the current user's
 * registry, and a folder's owner and access list. The shortcut helpers share one list of three
 * places, each joined with the same file name, so removeShortcuts and checkShortcuts always look
 * at the same paths. readLink calls CoCreateInstance without initialising COM itself, so the
 * calling thread must already have done so. readSecurity condenses the raw descriptor into a
 * FolderSecurity summary, and checkOnlyTheUserWrites turns that summary into checks and logs the
 * full SDDL as a note.
 */
#include "SystemReadBack.h"

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "DriverSupport.h"
#include "platform/WinHandles.h"

namespace driver {

namespace {

// Owns one COM interface pointer and releases it when it leaves scope. Because of this, each early
// return in readLink releases whichever interfaces were obtained up to that point.
template <class I>
struct ComRef {
    I* p = nullptr;
    ComRef() = default;
    // Copying is forbidden because two copies would each call Release on the same pointer.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
};

// The key under HKEY_CURRENT_USER in which recordQuickLaunch writes or deletes the value "Quick
// Launch".
const wchar_t kMapGroups[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups";

// One place where a shortcut may lie. The name is used for messages, and checkShortcuts also
// compares it as a string to single out the Quick Launch place.
struct Place {
    const char* name;
    std::wstring folder;
};

// The folders are looked up again on every call, so a Quick Launch record written between calls is
// not needed here: quickLaunchFolder does not read that record.
std::vector<Place> shortcutPlaces() {
    return {{"Quick Launch", quickLaunchFolder()},
            {"Desktop", shellFolder(L"Desktop")},
            {"Programs", shellFolder(L"Programs")}};
}

// Builds the tail of a check message. An empty list gives "", and for example {a, b} gives ": a
// b", because each name is added with a leading blank and the colon goes in front at the end.
std::string listed(const std::vector<std::wstring>& names) {
    std::string list;
    for (const auto& n : names)
        list += " " + utf8(n);
    return list.empty() ? list : ":" + list;
}

}  // namespace

// Leaves exists false when there is no file. When the shortcut cannot be created, queried or
// loaded, the result is exists true with empty strings, so the text checks fail while the
// existence check passes.
Link readLink(const std::wstring& path) {
    Link link;
    link.exists = exists(path);
    if (!link.exists) return link;
    ComRef<IShellLinkW> shellLink;
    ComRef<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink.p))) ||
        FAILED(shellLink.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) ||
        FAILED(file.p->Load(path.c_str(), STGM_READ)))
        return link;
    // One buffer serves all three reads. It is cleared before each read, so a read that fails
    // leaves an empty string and not the previous value.
    wchar_t buffer[1024] = L"";
    // SLGP_RAWPATH returns the stored path as written, without expanding environment strings.
    if (SUCCEEDED(shellLink.p->GetPath(buffer, 1024, nullptr, SLGP_RAWPATH))) link.target = buffer;
    buffer[0] = L'\0';
    if (SUCCEEDED(shellLink.p->GetWorkingDirectory(buffer, 1024))) link.workingFolder = buffer;
    buffer[0] = L'\0';
    if (SUCCEEDED(shellLink.p->GetDescription(buffer, 1024))) link.description = buffer;
    return link;
}

// The key holds paths already resolved for the current user. When the value is missing the buffer
// stays empty, so the result is "".
std::wstring shellFolder(const wchar_t* name) {
    wchar_t value[MAX_PATH] = L"";
    // RegGetValueW counts the size in bytes, not in characters, which is why sizeof is used and
    // not MAX_PATH.
    DWORD size = sizeof(value);
    RegGetValueW(HKEY_CURRENT_USER,
                 L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name,
                 RRF_RT_REG_SZ, nullptr, value, &size);
    return value;
}

// Returns quietly when the key cannot be opened. Nothing reports a failed write.
void recordQuickLaunch(const std::wstring& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kMapGroups, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    if (folder.empty()) {
        RegDeleteValueW(key, L"Quick Launch");
    } else {
        // The folder is created before it is recorded, so the recorded folder exists when the
        // installer reads the value.
        makeFolders(folder);
        // The size counts the terminating null. For example, a folder of 10 characters is stored
        // as 22 bytes.
        RegSetValueExW(key, L"Quick Launch", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

// Derived from the AppData shell folder. It does not read the MapGroups record that
// recordQuickLaunch writes.
std::wstring quickLaunchFolder() {
    return shellFolder(L"AppData") + L"\\Microsoft\\Internet Explorer\\Quick Launch";
}

// A place that has no shortcut is fine: the result of DeleteFileW is ignored.
void removeShortcuts() {
    for (const Place& place : shortcutPlaces())
        DeleteFileW((place.folder + L"\\SOLVAMIRENT_P.lnk").c_str());
}

// A shortcut is expected in Quick Launch only when made and quickLaunchRecorded are both true; the
// other two places need only made. For example, made=true and quickLaunchRecorded=false expects
// Desktop and Programs but no Quick Launch shortcut.
void checkShortcuts(const std::wstring& target, bool made, bool quickLaunchRecorded) {
    for (const Place& place : shortcutPlaces()) {
        const std::wstring path = place.folder + L"\\SOLVAMIRENT_P.lnk";
        const bool expected =
            made && (std::string(place.name) != "Quick Launch" || quickLaunchRecorded);
        const Link link = readLink(path);
        // When existence does not match, the detail checks for that place are skipped, so one
        // missing shortcut gives one failure and not four.
        if (!check(link.exists == expected, std::string(place.name) + ": " +
                                                (expected ? "shortcut " : "no shortcut ") +
                                                utf8(path)))
            continue;
        if (!expected) continue;
        checkText(link.target, target, std::string("  its target"));
        // The expected working folder is the folder of the target as folderOf gives it, so the
        // shortcut must start the product in its own installation folder.
        checkText(link.workingFolder, folderOf(target), "  its working folder");
        checkText(link.description, L"SolvaMirent(P)", "  its description");
    }
}

// Asks for the size first with an empty buffer, then reads into a buffer of that size. The SID is
// copied out of the token buffer so that it outlives it.
Sid currentUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    const platform::UniqueKernelHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* raw = static_cast<const BYTE*>(sid);
    return {std::vector<BYTE>(raw, raw + GetLengthSid(sid))};
}

// When the account cannot be resolved, falls back to the string form of the SID, or to "?" when
// even that fails. After a successful lookup, domainSize holds the length of the domain, so an
// empty domain gives the bare name.
std::wstring accountName(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(sid, &text);
        const std::wstring result = text ? text : L"?";
        LocalFree(text);
        return result;
    }
    return domainSize ? std::wstring(domain) + L"\\" + name : std::wstring(name);
}

// When the descriptor cannot be read, returns everything at its default with read false.
// checkOnlyTheUserWrites then stops at its first check.
FolderSecurity readSecurity(const std::wstring& path, const Sid& user) {
    FolderSecurity s;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return s;
    s.read = true;
    // Without an owner SID both ownerIsUser and the owner text show the failure: false and "?".
    s.ownerIsUser = owner && EqualSid(owner, user.get());
    s.owner = owner ? accountName(owner) : L"?";
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
        nullptr);
    s.sddl = text ? text : L"";
    LocalFree(text);
    // Any allowed entry whose mask has one of these bits counts as write access, including the
    // generic rights, which are only present before they are mapped.
    const ACCESS_MASK write = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                              FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                              WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    ACL_SIZE_INFORMATION size{};
    // A missing DACL grants everyone full access, so it is recorded as one writer and the loop
    // over entries is skipped.
    if (!dacl) s.otherWriters.push_back(L"everybody (no access list)");
    if (dacl) GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation);
    for (DWORD i = 0; dacl && i < size.AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        GetAce(dacl, i, reinterpret_cast<void**>(&ace));
        // Only allowed entries are weighed. Deny entries and other entry types neither add nor
        // remove anyone.
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const PSID sid = &ace->SidStart;
        // The user, the built-in administrators and the local system are never listed, so an empty
        // `others` means that nobody else has an allowed entry.
        if (EqualSid(sid, user.get()) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
            IsWellKnownSid(sid, WinLocalSystemSid))
            continue;
        // Every other SID is listed in `others`. Those whose mask holds a write bit are also
        // listed in `otherWriters`, so one SID can appear in both lists.
        s.others.push_back(accountName(sid));
        if (ace->Mask & write) s.otherWriters.push_back(accountName(sid));
    }
    LocalFree(descriptor);
    return s;
}

// The SDDL is logged before the checks, so a failure can be read against the full list. The
// stricter test, that no other entries exist at all, applies only when madeByInstaller is true.
void checkOnlyTheUserWrites(const std::wstring& folder, const Sid& user, bool madeByInstaller) {
    const FolderSecurity s = readSecurity(folder, user);
    if (!check(s.read, "access list of " + utf8(folder) + " read back")) return;
    note("as read back: " + utf8(s.sddl));
    check(s.ownerIsUser, "owner is the current user: " + utf8(s.owner));
    check(s.otherWriters.empty(), "nobody else may write there" + listed(s.otherWriters));
    if (madeByInstaller) check(s.others.empty(), "nobody else has an entry" + listed(s.others));
}

}  // namespace driver
