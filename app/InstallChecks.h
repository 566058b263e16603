#pragma once
// What is checked before the first file of an install is written, so that an install that
// cannot finish is refused with its real cause and leaves nothing behind (no folder chain, no
// half-written product):
//   - every file's path, installation folder + relative path, must be one that the installer
//     and the product can use: below MAX_PATH (260) characters, and each folder below 248, the
//     limit of creating a folder. setup.exe does not declare itself long-path aware: that only
//     works where a machine-wide policy is switched on, and the product, its shortcuts and the
//     shell that starts it keep to MAX_PATH all the same;
//   - the volume of the installation folder must have room for the archive's files, counting
//     the files that the install replaces as freed.
// A disk that fills during the install from elsewhere still fails with the write error.

#include <cstdint>
#include <vector>

#include "archive/ArchiveTools.h"
#include "rtl/Exception.h"
#include "rtl/Text.h"

namespace app {

using rtl::String;

// The install cannot finish as asked; the message names the path or the space.
class EInstallCheckError : public rtl::Exception {
  public:
    using Exception::Exception;
};

// The longest file path and the longest folder path that an install creates.
constexpr std::size_t kMaxFilePath = 259;    // MAX_PATH less the terminating NUL
constexpr std::size_t kMaxFolderPath = 247;  // MAX_PATH less room for an 8.3 name and NUL

// Raises EInstallCheckError for the first entry whose file or folder path, below Folder, would
// be too long: "Der Pfad "<path>" ist zu lang (<n> Zeichen, höchstens <m> sind möglich).
// Bitte einen kürzeren Installationsordner wählen."
void CheckPathLengths(const String& Folder, const std::vector<archive::ListedEntry>& Entries);

// Raises EInstallCheckError when the volume of Folder has less room free for the user than the
// entries need: "Im Installationsordner "<folder>" ist nicht genug Platz frei: benötigt werden
// <size>, frei sind <size>."
void CheckFreeSpace(const String& Folder, const std::vector<archive::ListedEntry>& Entries);

// A size as the messages give it: "512 Bytes", "1,5 KB", "12,0 MB", "3,2 GB".
String FormatSize(std::uint64_t Bytes);

}  // namespace app
