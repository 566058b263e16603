#pragma once
// The archive's byte layout: a sequence of entries and nothing else (EntryReader.h reads it).
// One entry is
//
//   folder length (1 byte) | folder (ANSI text) | name length (1) | name (ANSI text) |
//   original size (u32 LE) | compressed size C (u32 LE) | C bytes: one zlib stream
//
// The folder is the file's folder below the packed folder with a trailing backslash
// ("Sub\Deep\"), empty for files at the top. No magic, count, index or trailer.

#include <cstdint>
#include <string>

#include "archive/Streams.h"

namespace archive {

// Writes one header. Each text is cut to its first 255 bytes, the most the format can hold.
void writeEntryHeader(TStream& target, std::string folder, std::string name,
                      std::uint32_t originalSize, std::uint32_t compressedSize);

// Raises EUnsafeEntryPath unless the entry's folder and name texts name a plain file below
// the target folder on every platform. Refused: a leading "\" or "/", a ":" (drives, streams),
// ".." or any all-dots component, empty components inside the path, components ending in a dot
// or a blank, the characters < > " | ? * and control characters, and reserved device names
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also with superscript digits, CONIN$, CONOUT$) with or
// without an extension. The error names the entry with any control character shown as its
// picture (U+2400 and up). An empty name is allowed: it names the folder itself, which fails later
// as a file that cannot be created.
void checkEntryPath(const String& folder, const String& name);

// Why checkEntryPath refuses folder and name (its reason text, "Ger\u00e4tename" say), or nullptr
// when it does not.
const char16_t* entryPathFault(const String& folder, const String& name);

}  // namespace archive
