#pragma once
// The errors of the shell layer. Each message is built here, from the system's own texts, so
// every caller shows the same words:
//   EComError               "%s, ClassID: %s"  (system text for the HRESULT, then the class id)
//   EInterfaceNotSupported  "Interface nicht unterstützt"
//   ERegistryError          "Ungültiger Datentyp für '%s'" / "Fehler beim Holen der Daten für '%s'"
// This header needs no windows.h: an HRESULT is kept as the 32-bit signed number it is.

#include <cstdint>
#include <utility>

#include "rtl/Exception.h"
#include "rtl/Text.h"

namespace shell {

using rtl::String;
using rtl::StringView;

// A COM object could not be created. The message is "<text>, ClassID: <class id>", where
// <text> is comErrorText(code); ErrorCode() gives the HRESULT back to the caller.
class EComError : public rtl::Exception {
  public:
    // `classId` is the class identifier in its braced registry form,
    // e.g. "{00021401-0000-0000-C000-000000000046}".
    EComError(std::int32_t code, StringView classId);
    std::int32_t ErrorCode() const noexcept { return code_; }

  private:
    std::int32_t code_;
};

// The system's message text for an HRESULT, with trailing blanks, control characters and full
// stops removed; "OLE-Fehler %.8x" (eight lower-case hex digits) when the system has no text.
String comErrorText(std::int32_t code);

// A COM object lacks an interface the caller needs: "Interface nicht unterstützt".
class EInterfaceNotSupported : public rtl::Exception {
  public:
    EInterfaceNotSupported();
};

// A registry value could not be used. Built only through the two named constructors.
class ERegistryError : public rtl::Exception {
  public:
    // The value has a type other than REG_SZ or REG_EXPAND_SZ: "Ungültiger Datentyp für '<name>'".
    static ERegistryError InvalidDataType(StringView valueName);
    // The value's data could not be read after its size was learnt:
    // "Fehler beim Holen der Daten für '<name>'".
    static ERegistryError DataReadFailed(StringView valueName);

  private:
    explicit ERegistryError(String message) : Exception(std::move(message)) {}
};

}  // namespace shell
