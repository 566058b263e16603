#pragma once
// Screenshots for the window tests: a part of the screen, copied with GDI and saved as PNG.

#include <windows.h>

#include <string>

namespace driver {

// Copies `area` (screen coordinates) of the screen and writes it to `path` as a PNG file.
// Returns false when the file cannot be written.
bool saveScreenshot(const RECT& area, const std::wstring& path);

}  // namespace driver
