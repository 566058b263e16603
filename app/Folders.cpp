#include "Folders.h"

#include <windows.h>

namespace app {

namespace {

bool isDelimiter(char16_t c) {
    return c == u'\\' || c == u'/';
}

// The path without trailing delimiters, except where that would change what it names: a root
// such as "C:\" or "\" keeps its delimiter.
String withoutTrailingDelimiter(String path) {
    while (path.size() > 1 && isDelimiter(path.back()) && !(path.size() == 3 && path[1] == u':'))
        path.pop_back();
    return path;
}

// The folder that holds `path` (without trailing delimiter), with its delimiter; "" for none.
String parentOf(const String& path) {
    const size_t cut = path.find_last_of(u"\\/");
    if (cut == String::npos || cut + 1 >= path.size()) return {};
    return path.substr(0, cut + 1);
}

bool directoryExists(const String& path) {
    const DWORD attributes = GetFileAttributesW(rtl::wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool ForceDirectories(const String& Dir) {
    if (Dir.empty()) throw rtl::EInOutError(u"Verzeichnis kann nicht erstellt werden");
    const String path = withoutTrailingDelimiter(Dir);
    if (directoryExists(path)) return true;
    // The parent first; a path without one ("Neu", "C:Neu") is made in the current folder.
    if (const String parent = parentOf(path); !parent.empty()) ForceDirectories(parent);
    return CreateDirectoryW(rtl::wide(path), nullptr) || directoryExists(path);
}

}  // namespace app
