// The shell routines against the real shell link object and the registry of the account that
// runs the tests. Every registry change is undone when its test ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>

#include "ShellTestSupport.h"
#include "shell/ShellErrors.h"
#include "shell/ShellLinks.h"

namespace shell::test {
namespace {

// Spelt as most programs spell them; the routines spell "MicroSoft", and both name one key.
const String kShellFolders =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The base key for spQuickLaunch; the Quick Launch value lives in its MapGroups subkey.
const String kGrpConv = u"Software\\Microsoft\\Windows\\CurrentVersion\\GrpConv";
const String kMapGroups = kGrpConv + u"\\MapGroups";
// CLSID_ShellLink in the braced form StringFromGUID2 writes; every EComError message from
// CreateShortcut ends with it.
const String kShellLinkClassId = u"{00021401-0000-0000-C000-000000000046}";

// Pairs a place with the registry key path and value name that CreateShortcut reads for it.
struct RecordedPlace {
    ShortcutPlace place;
    String key;
    String value;
};
// Covers the four registry places; spGivenFolder needs no lookup and is tested on its own.
const RecordedPlace kRecordedPlaces[] = {
    {spDesktop, kShellFolders, u"Desktop"},
    {spQuickLaunch, kMapGroups, u"Quick Launch"},
    {spSendTo, kShellFolders, u"SendTo"},
    {spStartMenu, kShellFolders, u"Start Menu"},
};

const String kDescription = u"SolvaMirent(P)";

// The message of the registry error `call` raises, or "" when it raises none.
String registryErrorOf(const std::function<void()>& call) {
    // Only ERegistryError is caught. Any other exception passes through to fail the test, and a
    // DataReadFailed message is returned as well.
    try {
        call();
    } catch (const ERegistryError& error) {
        return error.Message();
    }
    return {};
}

// A fatal assertion here ends only this helper, so a missing file skips the property checks
// instead of reading a file that is not there.
void expectLink(const String& linkFile, const LinkProperties& expected) {
    ASSERT_TRUE(fileExists(linkFile)) << rtl::toUtf8(linkFile);
    const LinkProperties actual = readLink(linkFile);
    // The shell gives the target back from its own parse; paths compare without regard to case.
    EXPECT_TRUE(rtl::equalsIgnoringAsciiCase(actual.path, expected.path))
        << rtl::toUtf8(actual.path) << " != " << rtl::toUtf8(expected.path);
    EXPECT_EQ(actual.arguments, expected.arguments);
    EXPECT_EQ(actual.description, expected.description);
    EXPECT_EQ(actual.workingFolder, expected.workingFolder);
}

// A scratch folder with the product's program file in it, as an install leaves it.
class ShortcutTest : public ::testing::Test {
  protected:
    // An empty working folder makes CreateShortcut use the target's own folder.
    String shortcut(ShortcutPlace place, const String& folder = u"") const {
        return CreateShortcut(target_, place, folder, u"", u"", kDescription);
    }
    // Points the guarded registry value at a new scratch folder `name`, which it returns.
    String recordPlace(const RegistryValueGuard& value, const String& name) const {
        // The folder is created first, so the shell has a real destination to save into.
        const String folder = scratch_.makeFolder(name);
        value.setString(folder);
        return folder;
    }

    // Declared before target_ and targetFolder_, so it is constructed before their initialisers
    // use it.
    TempFolder scratch_;
    const String target_ = scratch_.makeFile(u"SOLVAMIRENT_P\\SOLVAMIRENT_P.EXE");
    // Ends in "\" because the default working folder keeps the target path up to and including its
    // last delimiter.
    const String targetFolder_ = scratch_.path() + u"\\SOLVAMIRENT_P\\";
};

TEST_F(ShortcutTest, EveryPlaceGetsALinkWithTheFourProperties) {
    // Quotes, blanks and non-ASCII letters check that the arguments pass through the wide-string
    // calls unchanged.
    const String arguments = u"/quiet \"C:\\Gr\u00fc\u00dfe\\a b\"";
    for (const auto& recorded : kRecordedPlaces) {
        SCOPED_TRACE(rtl::toUtf8(recorded.value));
        const RegistryValueGuard value(recorded.key, recorded.value);
        const String folder = recordPlace(value, recorded.value);
        const String link =
            CreateShortcut(target_, recorded.place, u"", u"", arguments, kDescription);
        // SOLVAMIRENT_P.EXE loses its extension, giving SOLVAMIRENT_P.lnk directly in the recorded
        // folder.
        EXPECT_EQ(link, folder + u"\\SOLVAMIRENT_P.lnk");
        expectLink(link, {target_, arguments, kDescription, targetFolder_});
    }
    // The given folder is the destination itself and is not appended a second time.
    const String given = scratch_.makeFolder(u"Programs");
    // With spGivenFolder, Folder is the destination itself and is not joined a second time as a
    // subfolder.
    const String link = CreateShortcut(target_, spGivenFolder, given, u"", u"", kDescription);
    EXPECT_EQ(link, given + u"\\SOLVAMIRENT_P.lnk");
    expectLink(link, {target_, u"", kDescription, targetFolder_});
}

TEST_F(ShortcutTest, LinkNameIsTheTargetNameWithItsLastExtensionReplaced) {
    const struct {
        String target, linkName;
    } cases[] = {
        {u"X\\TOOL", u"TOOL.lnk"},                // no extension
        {u"A.B\\TOOL", u"TOOL.lnk"},              // a "." only in a folder name
        {u"X\\SETUP.OLD.EXE", u"SETUP.OLD.lnk"},  // only the last extension goes
    };
    // A single destination serves every case, since the link names differ.
    const String destination = scratch_.makeFolder(u"Links");
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::toUtf8(c.target));
        const String target = scratch_.makeFile(c.target);
        const String link = CreateShortcut(target, spGivenFolder, destination, u"", u"", u"");
        EXPECT_EQ(link, destination + u'\\' + c.linkName);
        // The expected working folder is the target's path up to and including its last "\".
        expectLink(link, {target, u"", u"", target.substr(0, target.rfind(u'\\') + 1)});
    }
}

TEST_F(ShortcutTest, WorkingFolderIsTheGivenOneElseTheTargetsFolder) {
    const struct {
        String target, workingFolder, stored;
    } cases[] = {
        {target_, u"", targetFolder_},  // the target's folder, trailing "\" included
        {target_, u"D:\\Data Folder", u"D:\\Data Folder"},
        {u"TOOL.EXE", u"", u""},  // a target without any folder
    };
    // Each case overwrites the same link file, so only the stored working folder is checked.
    const String destination = scratch_.makeFolder(u"Links");
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::toUtf8(c.target + u" | " + c.workingFolder));
        const String link =
            CreateShortcut(c.target, spGivenFolder, destination, c.workingFolder, u"", u"");
        ASSERT_TRUE(fileExists(link));
        // "TOOL.EXE" holds no "\" or ":", so the empty working folder falls back to an empty
        // folder part.
        EXPECT_EQ(readLink(link).workingFolder, c.stored);
    }
}

TEST_F(ShortcutTest, FolderNamesASubfolderThatIsNeverCreated) {
    const RegistryValueGuard desktop(kShellFolders, u"Desktop");
    const String place = recordPlace(desktop, u"Desktop");
    // Only Tools exists below the recorded Desktop; the Missing subfolder in the second call does
    // not.
    scratch_.makeFolder(u"Desktop\\Tools");

    const String link = shortcut(spDesktop, u"Tools");
    EXPECT_EQ(link, place + u"\\Tools\\SOLVAMIRENT_P.lnk");
    expectLink(link, {target_, u"", kDescription, targetFolder_});

    // A missing subfolder: the path is returned all the same, but nothing is written.
    EXPECT_EQ(shortcut(spDesktop, u"Missing"), place + u"\\Missing\\SOLVAMIRENT_P.lnk");
    // Shows that CreateShortcut creates no folder, even though it returns the path.
    EXPECT_FALSE(folderExists(place + u"\\Missing"));
}

TEST_F(ShortcutTest, DestinationEndingInADelimiterGetsASecondOne) {
    const RegistryValueGuard desktop(kShellFolders, u"Desktop");
    const String place = scratch_.makeFolder(u"Desktop");
    // The recorded value ends in "\", so the join adds a second one.
    desktop.setString(place + u'\\');
    EXPECT_EQ(shortcut(spDesktop), place + u"\\\\SOLVAMIRENT_P.lnk");
    // A given folder with a trailing "\" is joined the same way, without any trimming.
    EXPECT_EQ(shortcut(spGivenFolder, place + u'\\'), place + u"\\\\SOLVAMIRENT_P.lnk");
    // The file system reads the doubled delimiter as one.
    expectLink(place + u"\\SOLVAMIRENT_P.lnk", {target_, u"", kDescription, targetFolder_});
}

TEST_F(ShortcutTest, ExpandableValueIsUsedUnexpanded) {
    // If the value were expanded, it would point to C:\elsewhere; the test expects the folder
    // literally named %SHELL_TESTS_PLACE%.
    SetEnvironmentVariableW(L"SHELL_TESTS_PLACE", L"C:\\elsewhere");
    const RegistryValueGuard desktop(kShellFolders, u"Desktop");
    const String literal = scratch_.makeFolder(u"%SHELL_TESTS_PLACE%");
    desktop.setString(literal, REG_EXPAND_SZ);
    const String link = shortcut(spDesktop);
    // Cleared right after the call, before any check can fail, so no other test sees the variable.
    SetEnvironmentVariableW(L"SHELL_TESTS_PLACE", nullptr);
    EXPECT_EQ(link, literal + u"\\SOLVAMIRENT_P.lnk");
    EXPECT_TRUE(fileExists(link));
}

TEST_F(ShortcutTest, ValueThatIsNoStringRaisesInvalidDataType) {
    const std::vector<BYTE> number = {1, 0, 0, 0};
    for (const auto& recorded : kRecordedPlaces) {
        const RegistryValueGuard value(recorded.key, recorded.value);
        // A four-byte number is read whole and then rejected by its type.
        value.setBytes(REG_DWORD, number);
        EXPECT_EQ(registryErrorOf([&] { shortcut(recorded.place); }),
                  u"Ung\u00fcltiger Datentyp f\u00fcr '" + recorded.value + u"'");
    }
    // An odd byte count is read whole and judged by its type as well.
    const RegistryValueGuard desktop(kShellFolders, u"Desktop");
    // Three bytes round up to (3+1)/2 = 2 wchar_t, which is four bytes of room. The second query
    // succeeds, and the REG_BINARY type decides the error.
    desktop.setBytes(REG_BINARY, {'a', 0, 'b'});
    EXPECT_EQ(registryErrorOf([&] { shortcut(spDesktop); }),
              u"Ung\u00fcltiger Datentyp f\u00fcr 'Desktop'");

    // GetProgramsFolder reads through the same routine and applies the same type check.
    const RegistryValueGuard programs(kShellFolders, u"Programs");
    programs.setBytes(REG_DWORD, number);
    EXPECT_EQ(registryErrorOf([] { GetProgramsFolder(); }),
              u"Ung\u00fcltiger Datentyp f\u00fcr 'Programs'");
}

TEST_F(ShortcutTest, UnrecordedPlaceMakesNoShortcutAndRaisesNothing) {
    {
        const RegistryValueGuard desktop(kShellFolders, u"Desktop");
        // With the value gone, the first query fails and the place yields "".
        desktop.remove();
        EXPECT_EQ(shortcut(spDesktop), u"");
        // An empty string reads as "", since the text ends at its first NUL.
        desktop.setString(u"");
        EXPECT_EQ(shortcut(spDesktop), u"");
        // A size of zero returns "" before the data is ever read.
        desktop.setBytes(REG_SZ, {});  // no bytes at all, not even the NUL
        EXPECT_EQ(shortcut(spDesktop), u"");
    }
    {
        // With MapGroups absent, opening it fails and "" is returned; opening never creates the
        // key.
        const RegistryKeyAbsence mapGroups(kMapGroups);
        EXPECT_EQ(shortcut(spQuickLaunch), u"");
        EXPECT_FALSE(registryKeyExists(kMapGroups)) << "the subkey is never created";
    }
    {
        // With GrpConv absent, the base key is created empty and the subkey lookup below it then
        // finds nothing.
        const RegistryKeyAbsence grpConv(kGrpConv);
        EXPECT_EQ(shortcut(spQuickLaunch), u"");
        EXPECT_TRUE(registryKeyIsEmpty(kGrpConv)) << "the base key is left behind, empty";
    }
}

TEST_F(ShortcutTest, PlaceOutsideTheEnumerationOrEmptyGivenFolderMakesNoShortcut) {
    // Any value past spGivenFolder falls to the default case of the place table, so there is no
    // destination.
    for (const int outside : {5, 6, 255}) {
        EXPECT_EQ(shortcut(static_cast<ShortcutPlace>(outside)), u"") << outside;
    }
    // An empty Folder with spGivenFolder gives an empty destination, and nothing is written.
    EXPECT_EQ(shortcut(spGivenFolder, u""), u"");
}

TEST(ShortcutErrors, ShellLinkObjectThatCannotBeCreatedRaisesBeforeAnyRegistryAccess) {
    // If any registry lookup happened, it would create GrpConv again; the final check shows the
    // COM failure comes first.
    const RegistryKeyAbsence grpConv(kGrpConv);
    const struct {
        HRESULT code;
        String text;  // "" where the system's own text is expected
    } cases[] = {
        {REGDB_E_CLASSNOTREG, u""},
        {static_cast<HRESULT>(0x8004BEEF), u"OLE-Fehler 8004beef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // While standIn lives, CreateShortcut is expected to raise EComError carrying c.code.
        const ShellLinkStandIn standIn(c.code);
        try {
            CreateShortcut(u"C:\\X\\TOOL.EXE", spQuickLaunch, u"", u"", u"", u"");
            ADD_FAILURE() << "no error";
        } catch (const EComError& error) {
            EXPECT_EQ(error.ErrorCode(), c.code);
            const String text = c.text.empty() ? comErrorText(c.code) : c.text;
            EXPECT_EQ(error.Message(), text + u", ClassID: " + kShellLinkClassId);
        }
    }
    // GrpConv is still absent, so the base key was never created.
    EXPECT_FALSE(registryKeyExists(kGrpConv));
}

TEST(ShortcutErrors, ObjectWithoutTheLinkInterfacesRaisesAndIsReleased) {
    CountedObject object;
    {
        const ShellLinkStandIn standIn(&object);
        try {
            // A given folder avoids any registry access, so only the interface check can raise.
            CreateShortcut(u"C:\\X\\TOOL.EXE", spGivenFolder, u"C:\\X", u"", u"", u"");
            ADD_FAILURE() << "no error";
        } catch (const EInterfaceNotSupported& error) {
            EXPECT_EQ(error.Message(), u"Interface nicht unterst\u00fctzt");
        }
    }
    // Zero references means every reference taken before the error was released while the
    // exception unwound.
    EXPECT_EQ(object.references, 0u);
}

TEST(GetProgramsFolder, GivesTheRecordedValueAsStoredOrNothing) {
    const RegistryValueGuard programs(kShellFolders, u"Programs");
    // Stored as REG_EXPAND_SZ with a trailing "\"; both come back unchanged.
    programs.setString(u"%APPDATA%\\Start Menu\\Programs\\", REG_EXPAND_SZ);
    EXPECT_EQ(GetProgramsFolder(), u"%APPDATA%\\Start Menu\\Programs\\");
    programs.remove();
    EXPECT_EQ(GetProgramsFolder(), u"");
    {
        // Without the Shell Folders key the open fails; the key is only opened, never created.
        const RegistryKeyAbsence shellFolders(kShellFolders);
        EXPECT_EQ(GetProgramsFolder(), u"");
        EXPECT_FALSE(registryKeyExists(kShellFolders)) << "the key is never created";
    }
}

TEST(GetSpecialFolderPath, CommonAppDataIsTheProgramDataFolder) {
    wchar_t expected[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"ProgramData", expected, MAX_PATH), 0u);
    // 0x23 is compared with the ProgramData environment variable, which names the same folder.
    EXPECT_EQ(GetSpecialFolderPath(0x23), rtl::fromWide(expected));
}

TEST(GetSpecialFolderPath, UnknownFolderGivesNothing) {
    for (const std::int32_t csidl : {-1, 0x7F, 0xFFFF}) {
        // The shell gives no path for these numbers, so the call returns "" instead of raising.
        EXPECT_EQ(GetSpecialFolderPath(csidl), u"") << csidl;
    }
}

}  // namespace
}  // namespace shell::test
