#pragma once
// The closed set of errors the archive component raises. Every message is built here, from the
// system's own texts, so that callers and tests can rely on the exact wording.

#include <string>

#include "rtl/Exception.h"

namespace archive {

using rtl::String;

// Any failure of a byte stream.
class EStreamError : public rtl::Exception {
  public:
    using rtl::Exception::Exception;
};

// A file could not be opened: "Datei %s kann nicht geöffnet werden. %s".
class EFOpenError : public EStreamError {
  public:
    EFOpenError(const String& expandedName, const String& systemText);
};

// A file could not be created: "Datei "%s" kann nicht erstellt werden. %s".
class EFCreateError : public EStreamError {
  public:
    EFCreateError(const String& expandedName, const String& systemText);
};

// A read that had to be complete came up short: "Stream-Lesefehler".
class EReadError : public EStreamError {
  public:
    EReadError();
};

// A write could not be completed: "Stream-Schreibfehler".
class EWriteError : public EStreamError {
  public:
    EWriteError();
};

// Memory for a buffer could not be had: "Zu wenig Arbeitsspeicher".
class EOutOfMemory : public rtl::Exception {
  public:
    EOutOfMemory();
};

// zlib reported a negative result; the text names it ("zlib returned: data error").
class ECompressionError : public rtl::Exception {
  public:
    explicit ECompressionError(int zlibResult);
    int ZlibResult() const { return zlibResult_; }

  private:
    int zlibResult_;
};

// An entry whose stored path would not land as a plain file below the target folder.
class EUnsafeEntryPath : public rtl::Exception {
  public:
    EUnsafeEntryPath(const String& relativePath, const String& reason);
    const String& RelativePath() const { return relativePath_; }

  private:
    String relativePath_;
};

// The text for one negative zlib result.
String zlibResultText(int zlibResult);

}  // namespace archive
