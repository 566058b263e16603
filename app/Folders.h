#pragma once
// Making folders: a folder with all its missing parents.

#include "rtl/Exception.h"
#include "rtl/Text.h"

namespace app {

using rtl::String;

// Creates the folder Dir together with all its missing parents; "C:\A\B\" and "C:\A\B" alike.
// Raises rtl::EInOutError ("Verzeichnis kann nicht erstellt werden") for an empty Dir and
// returns whether the folder exists afterwards.
bool ForceDirectories(const String& Dir);

}  // namespace app
