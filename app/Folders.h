#pragma once
// Making folders: a folder with all its missing parents, and the installation folder with an
// access list that keeps other users from planting files beside the product.
//
// Why the installation folder needs care: the proposed folder lies in the machine's common
// application data folder, where every local user may create subfolders and files. Another
// user could make the folder first, or put a DLL into it, and the product would load it when
// the installing user starts it. So before anything is unpacked:
//   - a folder that does not exist yet is created with its access list in one step: full
//     control for the current user, the administrators and the system, read and run for the
//     other users (so that they can start the product), protected from the entries of the
//     folders above and inherited by all below;
//   - a folder that the current user owns and that others may write to gets the same access
//     list, carried down to what it already holds; one that is closed to others already keeps
//     its own list (it may be narrower, and a private folder must not become readable);
//   - a folder that the administrators, the system or the installer service own is left as it
//     is, provided that nobody else may write there;
//   - a folder that anybody else owns, or in which others may still write, is refused.

#include <windows.h>

#include "rtl/Exception.h"
#include "rtl/Text.h"

namespace app {

using rtl::String;

// The installation folder cannot be made safe to install into; the message says why.
class EInstallFolderError : public rtl::Exception {
  public:
    using Exception::Exception;
};

// Creates the folder Dir together with all its missing parents; "C:\A\B\" and "C:\A\B" alike.
// Raises rtl::EInOutError ("Verzeichnis kann nicht erstellt werden") for an empty Dir and
// returns whether the folder exists afterwards.
bool ForceDirectories(const String& Dir);

// Makes Folder safe to install into, as described above, creating it (and its missing parents)
// when it does not exist. A folder that cannot be created is not reported here: unpacking then
// fails to create its first file and says so. Raises EInstallFolderError when the folder
// belongs to another user, when others may write there, or when its access list cannot be
// read or set.
void PrepareInstallFolder(const String& Folder);

// True when the access list lets anybody but `User`, the administrators, the system or the
// installer service write, create, delete or change permissions (a missing list lets everybody
// do everything). Entries for the creator owner only shape what a creator gets, and deny
// entries only take rights away, so neither counts.
bool OthersMayWrite(const ACL* Dacl, PSID User);

}  // namespace app
