#pragma once
// Text in memory is UTF-16 on every platform (std::u16string), as Windows keeps it. These
// helpers convert at the edges: UTF-8 for POSIX file names and terminals, wchar_t for Win32.

#include <string>
#include <string_view>

namespace rtl {

using String = std::u16string;
using StringView = std::u16string_view;

// Lossless for valid input; an unpaired surrogate or a bad UTF-8 sequence becomes U+FFFD.
std::string toUtf8(StringView text);
String fromUtf8(std::string_view utf8);

// Replaces every %s in `pattern`, in order, with the next argument; other text stays as is.
String format(StringView pattern, std::initializer_list<StringView> args);

// ASCII-only upper/lower case; enough for names, file extensions and style names.
String asciiLower(StringView text);
bool equalsIgnoringAsciiCase(StringView a, StringView b);

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline const wchar_t* wide(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline String fromWide(const wchar_t* s) { return String(reinterpret_cast<const char16_t*>(s)); }
inline String fromWide(const wchar_t* s, size_t n) {
    return String(reinterpret_cast<const char16_t*>(s), n);
}
#endif

}  // namespace rtl
