#pragma once
// Special folders, registry lookups of the user's shell folders, and .lnk shortcuts, on the
// real Win32/COM API. Nothing here keeps state between calls. COM must already be initialised
// on the calling thread (the application does it at start-up).

#include <cstdint>

#include "rtl/Exception.h"
#include "rtl/Text.h"

namespace shell {

using rtl::String;

// Where CreateShortcut puts a shortcut. Held in one byte; values outside 0..4 name no place.
enum ShortcutPlace : std::uint8_t {
    spDesktop = 0,
    spQuickLaunch = 1,
    spSendTo = 2,
    spStartMenu = 3,
    spGivenFolder = 4,
};

// The path of the shell folder with the CSIDL number `Csidl`, or "" when the shell gives none.
// Never creates the folder.
String GetSpecialFolderPath(std::int32_t Csidl);

// Writes a shortcut to `TargetPath` into `Place` (see the .cpp for the exact naming rules) and
// returns the link path handed to the shell, or "" when the place yields no folder.
String CreateShortcut(const String& TargetPath, ShortcutPlace Place, const String& Folder,
                      const String& WorkingFolder, const String& Arguments,
                      const String& Description);

// The user's Start menu Programs folder as the registry records it, or "".
String GetProgramsFolder();

}  // namespace shell
