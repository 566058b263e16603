#pragma once
// Path texts as this platform spells them. Paths are Windows-style UTF-16 texts; off Windows a
// backslash is a folder delimiter too and becomes "/" on disk.

#include "rtl/Text.h"

namespace platform {

using rtl::String;

// The delimiter this platform adds when it gives a path a trailing delimiter.
#ifdef _WIN32
inline constexpr char16_t kPathDelimiter = u'\\';
#else
inline constexpr char16_t kPathDelimiter = u'/';
#endif

bool isPathDelimiter(char16_t c);

// Appends the platform's delimiter unless the path already ends in one; "" stays "".
String includeTrailingDelimiter(const String& path);

// The folder part of a Windows path: everything up to and including its last "\" or ":";
// "" when there is none ("C:\Setup\a.exe" -> "C:\Setup\", "C:a.exe" -> "C:").
inline String folderPart(const String& path) {
    const size_t last = path.find_last_of(u"\\:");
    return last == String::npos ? String() : path.substr(0, last + 1);
}

}  // namespace platform
