#pragma once
// Special folders, registry lookups of the user's shell folders, and .lnk shortcuts, on the
// real Win32/COM API. Nothing here keeps state between calls. COM must already be initialised
// on the calling thread (the application does it at start-up).
//
// The installer's shortcut command, for example, makes its three shortcuts so:
//
//     CreateShortcut(target, spQuickLaunch, u"", u"", u"", u"SolvaMirent(P)");
//     CreateShortcut(target, spDesktop, u"", u"", u"", u"SolvaMirent(P)");
//     CreateShortcut(target, spGivenFolder, GetProgramsFolder(), u"", u"", u"SolvaMirent(P)");
//
// A place the registry does not record is skipped silently (the call returns ""). The errors
// raised here are declared in shell/ShellErrors.h; every key, COM reference and buffer a call
// takes is released before it returns or raises. Registry keys are opened for reading only; the
// one lasting change besides the shortcut file is an empty base key created where it was missing.

#include <cstdint>

#include "rtl/Exception.h"
#include "rtl/Text.h"
#include "shell/ShellErrors.h"

namespace shell {

using rtl::String;

// Where CreateShortcut puts a shortcut. Held in one byte; values outside 0..4 name no place.
// The four registry places are read below HKEY_CURRENT_USER, as base key \ subkey, value:
//   spDesktop      Software\Microsoft\Windows\CurrentVersion\Explorer \ Shell Folders, "Desktop"
//   spQuickLaunch  Software\Microsoft\Windows\CurrentVersion\GrpConv \ MapGroups, "Quick Launch"
//   spSendTo       Software\Microsoft\Windows\CurrentVersion\Explorer \ Shell Folders, "SendTo"
//   spStartMenu    Software\Microsoft\Windows\CurrentVersion\Explorer \ Shell Folders, "Start Menu"
// The base key is created empty when missing; the subkey and the value are never created.
// spGivenFolder takes the caller's Folder argument as the destination, with no registry lookup.
enum ShortcutPlace : std::uint8_t {
    spDesktop = 0,
    spQuickLaunch = 1,
    spSendTo = 2,
    spStartMenu = 3,
    spGivenFolder = 4,
};

// The path of the shell folder with the CSIDL number `Csidl` (0x23: the common application data
// folder), or "" when the shell gives none. Never creates the folder. Raises nothing.
String GetSpecialFolderPath(std::int32_t Csidl);

// Writes a shortcut to `TargetPath` carrying `Arguments`, `Description` and a working folder:
// `WorkingFolder`, or when that is empty the target's folder up to and including its last "\"
// or ":" ("" when it has neither). Returns the link path handed to the shell, or "" when the
// place yields no folder (unrecorded, empty, an empty Folder with spGivenFolder, or `Place`
// outside 0..4); then nothing is written.
//
// Link name: the target's file name (after its last "\" or ":") with its extension, from the
// last ".", replaced by ".lnk", or ".lnk" appended when it has no "." (C:\X\SETUP.OLD.EXE gives
// SETUP.OLD.lnk, C:\A.B\TOOL gives TOOL.lnk). Link path: destination "\" name, or for a
// registry place with a non-empty `Folder`, destination "\" Folder "\" name. The joins add
// exactly one "\" each and trim nothing; no folder is created. Registry values are used as
// stored (a REG_EXPAND_SZ value is not expanded).
//
// A missing folder, an unwritable one or a property the shell refuses is not reported: the
// link path is returned all the same and no file may exist there.
//
// Raises EComError when the shell link object cannot be created (before any registry access),
// EInterfaceNotSupported when it lacks IShellLinkW or IPersistFile, and ERegistryError when the
// place's value is not a string or cannot be read.
String CreateShortcut(const String& TargetPath, ShortcutPlace Place, const String& Folder,
                      const String& WorkingFolder, const String& Arguments,
                      const String& Description);

// The user's Start menu Programs folder as the registry records it: the value "Programs" of
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders, as stored.
// "" when the key or the value is missing or the value is empty; the key is never created.
// Raises ERegistryError when the value is not a string or cannot be read.
String GetProgramsFolder();

}  // namespace shell
