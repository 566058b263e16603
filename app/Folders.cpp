#include "Folders.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/FileSystem.h"
#include "platform/WinHandles.h"

namespace app {

namespace {

using SecurityDescriptor = platform::LocalPtr<void>;

// The path without trailing delimiters, except where that would change what it names: a root
// such as "C:\\" or "\\" keeps its delimiter.
String withoutTrailingDelimiter(String path) {
    const auto isDelimiter = [](char16_t c) { return c == u'\\' || c == u'/'; };
    while (path.size() > 1 && isDelimiter(path.back()) && !(path.size() == 3 && path[1] == u':'))
        path.pop_back();
    return path;
}

String systemText(DWORD error) {
    return platform::systemErrorText(error);
}

[[noreturn]] void fail(const char16_t* pattern, const String& folder, DWORD error) {
    throw EInstallFolderError(rtl::format(pattern, {folder, systemText(error)}));
}

// The user this process runs as, from its token.
class CurrentUser {
  public:
    CurrentUser() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) failToKnow();
        const platform::UniqueKernelHandle owned(token);
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        buffer_.resize(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, buffer_.data(), size, &size))
            failToKnow();
    }
    PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer_.data())->User.Sid; }

  private:
    [[noreturn]] static void failToKnow() {
        throw EInstallFolderError(
            rtl::format(u"Der angemeldete Benutzer kann nicht ermittelt werden. %s",
                        {systemText(GetLastError())}));
    }
    std::vector<BYTE> buffer_;
};

String sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return u"?";
    const platform::LocalPtr<wchar_t> owned(text);
    return rtl::fromWide(text);
}

// "DOMAIN\name" as the system knows the account, or its SID text when it does not.
String accountName(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return sidText(sid);
    return domainSize ? rtl::fromWide(domain) + u"\\" + rtl::fromWide(name) : rtl::fromWide(name);
}

bool isTrustedInstaller(PSID sid) {
    PSID service = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                &service))
        return false;
    const platform::LocalPtr<void> owned(service);
    return EqualSid(sid, service) != FALSE;
}

// Owners whose folders the installer trusts: the user and the machine's own accounts.
bool isTrustedOwner(PSID owner, PSID user) {
    return EqualSid(owner, user) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(owner, WinLocalSystemSid) || isTrustedInstaller(owner);
}

// Full control for the user, the administrators and the system, read and run for the other
// users (so that they can start the product), inherited by everything below and protected from
// what the folders above would pass down.
SecurityDescriptor accessListFor(PSID user) {
    const String text =
        rtl::format(u"D:P(A;OICI;FA;;;%s)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)",
                    {sidText(user)});
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rtl::wide(text), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        throw EInstallFolderError(
            rtl::format(u"Die Zugriffsrechte für den Installationsordner können nicht gebildet "
                        u"werden. %s",
                        {systemText(GetLastError())}));
    }
    return SecurityDescriptor(descriptor);
}

PACL daclOf(PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    return present ? dacl : nullptr;
}

// Creates the folder, its missing parents first, with the access list in the same step, so
// that there is no moment in which another user could write there. False when it was not
// created (it exists already, or cannot be made).
bool createWithAccessList(const String& path, PSECURITY_DESCRIPTOR descriptor) {
    if (const size_t cut = path.find_last_of(u"\\/"); cut != String::npos)
        platform::forceDirectories(path.substr(0, cut + 1));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    return CreateDirectoryW(rtl::wide(path), &attributes) != FALSE;
}

// The folder itself, not what a link in its place leads to: a link that someone planted is
// judged by its own owner.
platform::UniqueKernelHandle openFolder(const String& path, DWORD access) {
    return platform::adoptFileHandle(CreateFileW(
        rtl::wide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

void secureExistingFolder(const String& path, PSID user, PACL accessList) {
    platform::UniqueKernelHandle folder = openFolder(path, READ_CONTROL | WRITE_DAC);
    if (!folder) folder = openFolder(path, READ_CONTROL);
    if (!folder) {
        fail(u"Die Zugriffsrechte des Installationsordners \"%s\" können nicht gelesen werden. %s",
             path, GetLastError());
    }

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor);
    SecurityDescriptor owned(descriptor);
    if (error != ERROR_SUCCESS || !owner) {
        fail(u"Der Besitzer des Installationsordners \"%s\" kann nicht ermittelt werden. %s", path,
             error);
    }
    if (!isTrustedOwner(owner, user)) {
        throw EInstallFolderError(rtl::format(
            u"Der Installationsordner \"%s\" gehört dem Benutzer %s. In den Ordner eines anderen "
            u"Benutzers wird nicht installiert",
            {path, accountName(owner)}));
    }
    // A folder of the machine's accounts is not ours to change. One of our own that others may
    // write to gets the access list, carried down to everything it already holds; one that is
    // closed to them already keeps its own list, which may well be narrower than ours (a
    // Documents folder must not become readable for every user).
    if (EqualSid(owner, user) && OthersMayWrite(dacl, user)) {
        error = SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, accessList, nullptr);
        if (error != ERROR_SUCCESS) {
            fail(
                u"Die Zugriffsrechte des Installationsordners \"%s\" können nicht gesetzt "
                u"werden. %s",
                path, error);
        }
        // Judge what holds now, not what was asked for.
        descriptor = nullptr;
        error = GetSecurityInfo(folder.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor);
        owned = SecurityDescriptor(descriptor);
        if (error != ERROR_SUCCESS) {
            fail(
                u"Die Zugriffsrechte des Installationsordners \"%s\" können nicht gelesen "
                u"werden. %s",
                path, error);
        }
    }
    if (OthersMayWrite(dacl, user)) {
        throw EInstallFolderError(rtl::format(
            u"Im Installationsordner \"%s\" dürfen auch andere Benutzer Dateien anlegen. In einen "
            u"solchen Ordner wird nicht installiert",
            {path}));
    }
}

constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool mayWriteThere(PSID sid, PSID user) {
    return EqualSid(sid, user) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinLocalSystemSid) || isTrustedInstaller(sid) ||
           IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorGroupSid) ||
           IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

}  // namespace

bool ForceDirectories(const String& Dir) {
    if (Dir.empty()) throw rtl::EInOutError(u"Verzeichnis kann nicht erstellt werden");
    return platform::forceDirectories(Dir);
}

void PrepareInstallFolder(const String& Folder) {
    const String path = withoutTrailingDelimiter(Folder);
    const CurrentUser user;
    const SecurityDescriptor accessList = accessListFor(user.sid());
    if (createWithAccessList(path, accessList.get())) return;
    if (!platform::directoryExists(path)) return;
    secureExistingFolder(path, user.sid(), daclOf(accessList.get()));
}

bool OthersMayWrite(const ACL* Dacl, PSID User) {
    if (!Dacl) return true;
    auto* acl = const_cast<ACL*>(Dacl);
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(acl, &size, sizeof(size), AclSizeInformation)) return true;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) return true;
        // Allow entries, plain or with a condition, share one layout; the rest take rights away
        // or do not apply to files.
        const BYTE type = static_cast<const ACE_HEADER*>(ace)->AceType;
        if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & kWriteRights) && !mayWriteThere(&allowed->SidStart, User)) return true;
    }
    return false;
}

}  // namespace app
