#pragma once
// What the installer leaves in the system, read back from outside: the shortcuts (through the
// shell's own link object), the shell folders and the Quick Launch record in the registry, and
// a folder's owner and access list.

#include <windows.h>

#include <string>
#include <vector>

namespace driver {

struct Link {
    bool exists = false;
    std::wstring target, workingFolder, description;
};
// A shortcut file read back through the shell's own link object.
Link readLink(const std::wstring& path);

// A value of the user's "Shell Folders" key ("Desktop", "Programs", "AppData").
std::wstring shellFolder(const wchar_t* name);
// Records a Quick Launch folder in the registry, as older systems did, or removes the record
// ("" as the folder).
void recordQuickLaunch(const std::wstring& folder);
std::wstring quickLaunchFolder();
void removeShortcuts();
// The three shortcuts to `target`: present where expected (Quick Launch only when recorded),
// each with the target, its folder as working folder and the description (checks).
void checkShortcuts(const std::wstring& target, bool made, bool quickLaunchRecorded);

struct Sid {
    std::vector<BYTE> bytes;
    PSID get() const { return const_cast<BYTE*>(bytes.data()); }
};
Sid currentUser();
std::wstring accountName(PSID sid);

// What the system reports for a folder: its owner, who besides the user, the administrators
// and the system may write there (create, delete, change permissions), and who else has an
// entry at all.
struct FolderSecurity {
    bool read = false;
    bool ownerIsUser = false;
    std::wstring owner;
    std::vector<std::wstring> otherWriters;
    std::vector<std::wstring> others;
    std::wstring sddl;
};
FolderSecurity readSecurity(const std::wstring& path, const Sid& user);

// The owner is the user and nobody else may write there (checks). A folder that the installer
// made has no entry for anybody else at all; one that it found and closed may keep a reading
// entry for everybody under Wine, which passes the entries of the folder above into a
// protected list.
void checkOnlyTheUserWrites(const std::wstring& folder, const Sid& user, bool madeByInstaller);

}  // namespace driver
