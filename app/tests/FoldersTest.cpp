// The folder routines against the real file system (under Wine in the cross build): folder
// chains, and the installation folder's owner and access list, read back from the system.
#include "Folders.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using rtl::String;

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
using LocalDescriptor = std::unique_ptr<void, LocalFreer>;

std::vector<BYTE> tokenUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return buffer;
}

PSID userOf(const std::vector<BYTE>& token) {
    return reinterpret_cast<const TOKEN_USER*>(token.data())->User.Sid;
}

std::wstring sidText(PSID sid) {
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(sid, &text);
    const std::wstring result = text ? text : L"";
    LocalFree(text);
    return result;
}

LocalDescriptor fromSddl(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
        << "SDDL " << std::string(sddl.begin(), sddl.end());
    return LocalDescriptor(descriptor);
}

PACL daclOf(void* descriptor) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    return present ? dacl : nullptr;
}

// The owner and access list that the system reports for a path.
struct ReadBack {
    LocalDescriptor descriptor;
    PSID owner = nullptr;
    PACL dacl = nullptr;
};

ReadBack readBack(const String& path) {
    ReadBack r;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(
        rtl::wide(path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &r.owner, nullptr, &r.dacl, nullptr, &descriptor);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    r.descriptor.reset(descriptor);
    return r;
}

bool isDirectory(const String& path) {
    const DWORD a = GetFileAttributesW(rtl::wide(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class FoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = rtl::fromWide(temp) + u"folders-test-" +
                rtl::fromUtf8(std::to_string(GetCurrentProcessId())) + u"\\";
        CreateDirectoryW(rtl::wide(root_), nullptr);
    }
    void TearDown() override { removeTree(root_); }

    static void removeTree(const String& folder) {
        WIN32_FIND_DATAW item;
        const HANDLE find = FindFirstFileW(rtl::wide(folder + u"*"), &item);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const String name = rtl::fromWide(item.cFileName);
                if (name == u"." || name == u"..") continue;
                if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(folder + name + u"\\");
                else
                    DeleteFileW(rtl::wide(folder + name));
            } while (FindNextFileW(find, &item));
            FindClose(find);
        }
        RemoveDirectoryW(rtl::wide(folder));
    }

    String root_;
    std::vector<BYTE> token_ = tokenUser();
    PSID user_ = userOf(token_);
};

TEST_F(FoldersTest, ForceDirectoriesMakesTheWholeChain) {
    EXPECT_TRUE(app::ForceDirectories(root_ + u"a\\b\\c\\"));
    EXPECT_TRUE(isDirectory(root_ + u"a\\b\\c"));
    EXPECT_TRUE(app::ForceDirectories(root_ + u"a\\b"));  // there already
    EXPECT_TRUE(app::ForceDirectories(root_ + u"a/d"));   // either delimiter

    // Below a file nothing can be made; that is a result, not an error.
    const HANDLE file = CreateFileW(rtl::wide(root_ + u"datei"), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    EXPECT_FALSE(app::ForceDirectories(root_ + u"datei\\unter"));
}

TEST_F(FoldersTest, ForceDirectoriesRefusesAnEmptyPath) {
    try {
        app::ForceDirectories(u"");
        FAIL() << "no error";
    } catch (const rtl::EInOutError& e) {
        EXPECT_EQ(e.Message(), u"Verzeichnis kann nicht erstellt werden");
    }
}

// Only the user, the administrators and the system may write; the user has full control.
void expectOnlyTrustedWriters(const String& folder, PSID user) {
    const ReadBack r = readBack(folder);
    ASSERT_NE(r.owner, nullptr);
    EXPECT_TRUE(EqualSid(r.owner, user))
        << "owner " << rtl::toUtf8(rtl::fromWide(sidText(r.owner).c_str()));
    EXPECT_FALSE(app::OthersMayWrite(r.dacl, user));
    bool userHasFullControl = false;
    ACL_SIZE_INFORMATION size{};
    GetAclInformation(r.dacl, &size, sizeof(size), AclSizeInformation);
    for (DWORD i = 0; i < size.AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        GetAce(r.dacl, i, reinterpret_cast<void**>(&ace));
        if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&ace->SidStart, user) &&
            (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS)
            userHasFullControl = true;
    }
    EXPECT_TRUE(userHasFullControl);
}

TEST_F(FoldersTest, ANewInstallationFolderGetsItsAccessListWhenItIsMade) {
    const String folder = root_ + u"Programme\\SOLVAMIRENT_P";
    app::PrepareInstallFolder(folder + u"\\");  // a trailing delimiter names the same folder
    ASSERT_TRUE(isDirectory(folder));
    expectOnlyTrustedWriters(folder, user_);
    // Made with its list: everybody else may at most read and run.
    const ReadBack r = readBack(folder);
    ACL_SIZE_INFORMATION size{};
    GetAclInformation(r.dacl, &size, sizeof(size), AclSizeInformation);
    constexpr ACCESS_MASK kReadAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        GetAce(r.dacl, i, reinterpret_cast<void**>(&ace));
        const PSID sid = &ace->SidStart;
        EXPECT_TRUE(EqualSid(sid, user_) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                    IsWellKnownSid(sid, WinLocalSystemSid) || (ace->Mask & ~kReadAndRun) == 0)
            << "an entry for " << rtl::toUtf8(rtl::fromWide(sidText(sid).c_str()));
    }
}

TEST_F(FoldersTest, AnExistingFolderOfTheUserIsClosedToOthers) {
    const String folder = root_ + u"offen";
    CreateDirectoryW(rtl::wide(folder), nullptr);
    const LocalDescriptor everybody = fromSddl(L"D:(A;OICI;FA;;;WD)");
    ASSERT_TRUE(SetFileSecurityW(rtl::wide(folder), DACL_SECURITY_INFORMATION, everybody.get()));
    ASSERT_TRUE(app::OthersMayWrite(readBack(folder).dacl, user_)) << "precondition";

    app::PrepareInstallFolder(folder);
    expectOnlyTrustedWriters(folder, user_);
    app::PrepareInstallFolder(folder);  // a second install finds it as it left it
    expectOnlyTrustedWriters(folder, user_);
}

// The access list as text, to compare a folder's before and after (Wine derives the list it
// reports from the Unix mode, so only a comparison with what it reported before is exact).
std::wstring daclText(const String& path) {
    const ReadBack r = readBack(path);
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(r.descriptor.get(), SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    const std::wstring result = text ? text : L"";
    LocalFree(text);
    return result;
}

TEST_F(FoldersTest, AnExistingFolderOfTheUserClosedToOthersKeepsItsOwnList) {
    const String folder = root_ + u"privat";
    CreateDirectoryW(rtl::wide(folder), nullptr);
    const LocalDescriptor own = fromSddl(L"D:P(A;OICI;FA;;;" + sidText(user_) + L")");
    ASSERT_TRUE(SetFileSecurityW(rtl::wide(folder), DACL_SECURITY_INFORMATION, own.get()));
    const std::wstring before = daclText(folder);
    ASSERT_FALSE(app::OthersMayWrite(readBack(folder).dacl, user_)) << "precondition";

    // Our list would let every user read; a private folder must stay private.
    app::PrepareInstallFolder(folder);
    const std::wstring after = daclText(folder);
    EXPECT_EQ(std::string(after.begin(), after.end()), std::string(before.begin(), before.end()));
}

TEST_F(FoldersTest, WhatCannotBeAFolderIsLeftToUnpackingToReport) {
    const String file = root_ + u"datei";
    CloseHandle(CreateFileW(rtl::wide(file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_NO_THROW(app::PrepareInstallFolder(file));
    EXPECT_NO_THROW(app::PrepareInstallFolder(file + u"\\unter"));
    EXPECT_FALSE(isDirectory(file));
}

TEST(OthersMayWrite, JudgesEveryAllowEntryThatGrantsAWriteRight) {
    const std::vector<BYTE> token = tokenUser();
    const PSID user = userOf(token);
    const std::wstring me = sidText(user);
    struct Case {
        std::wstring sddl;
        bool othersMayWrite;
    };
    const Case cases[] = {
        {L"D:P(A;OICI;FA;;;" + me + L")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        {L"D:(A;OICI;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)", false},
        {L"D:(A;OICI;0x1200a9;;;BU)", false},                     // read and run only
        {L"D:(A;OICIIO;FA;;;CO)(A;OICI;0x1200a9;;;BU)", false},   // creator owner shapes children
        {L"D:(D;OICI;FA;;;WD)(A;OICI;FA;;;" + me + L")", false},  // a deny entry takes away
        {L"D:", false},                                           // nobody at all
        {L"D:(A;OICI;FA;;;WD)", true},                            // everybody
        {L"D:(A;CI;0x100004;;;BU)", true},           // users may make folders (as in ProgramData)
        {L"D:(A;OICI;0x100002;;;BU)", true},         // users may add files
        {L"D:(A;;GW;;;AU)", true},                   // generic write for every signed-in user
        {L"D:(A;;WD;;;BU)", true},                   // may change the permissions
        {L"D:(A;OICIIO;FA;;;BU)", true},             // write in everything below
        {L"D:(A;;FA;;;S-1-5-21-1-2-3-1001)", true},  // another user
    };
    for (const Case& c : cases) {
        const LocalDescriptor descriptor = fromSddl(c.sddl);
        EXPECT_EQ(app::OthersMayWrite(daclOf(descriptor.get()), user), c.othersMayWrite)
            << std::string(c.sddl.begin(), c.sddl.end());
    }
    EXPECT_TRUE(app::OthersMayWrite(nullptr, user)) << "no access list at all";
}

}  // namespace
