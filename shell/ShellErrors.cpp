#include "shell/ShellErrors.h"

#include <cstdio>

#include "platform/SystemError.h"

namespace shell {

namespace {
// The system's texts, in one place.
constexpr StringView kComErrorPattern = u"%s, ClassID: %s";
constexpr StringView kUnknownComErrorPattern = u"OLE-Fehler %s";
constexpr StringView kInterfaceNotSupported = u"Interface nicht unterst\u00fctzt";
constexpr StringView kInvalidDataTypePattern = u"Ung\u00fcltiger Datentyp f\u00fcr '%s'";
constexpr StringView kDataReadFailedPattern = u"Fehler beim Holen der Daten f\u00fcr '%s'";

// "%.8x": at least eight lower-case hex digits; an HRESULT below zero gives exactly eight.
String hex8(std::int32_t code) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.8x", static_cast<unsigned>(code));
    return rtl::fromUtf8(digits);
}

// System texts end in ".\r\n" and the like; the message goes on after them.
bool isTrailingJunk(char16_t c) {
    return c <= u' ' || c == u'.';
}
}  // namespace

String comErrorText(std::int32_t code) {
    String text = platform::systemErrorText(static_cast<std::uint32_t>(code));
    while (!text.empty() && isTrailingJunk(text.back()))
        text.pop_back();
    if (text.empty()) return rtl::format(kUnknownComErrorPattern, {hex8(code)});
    return text;
}

EComError::EComError(std::int32_t code, StringView classId)
    : Exception(rtl::format(kComErrorPattern, {comErrorText(code), classId})), code_(code) {}

EInterfaceNotSupported::EInterfaceNotSupported() : Exception(String(kInterfaceNotSupported)) {}

ERegistryError ERegistryError::InvalidDataType(StringView valueName) {
    return ERegistryError(rtl::format(kInvalidDataTypePattern, {valueName}));
}

ERegistryError ERegistryError::DataReadFailed(StringView valueName) {
    return ERegistryError(rtl::format(kDataReadFailedPattern, {valueName}));
}

}  // namespace shell
