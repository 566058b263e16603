#pragma once
// How the platform base reports a failure: in the system's own words. The base raises no error
// of the layers above; each of them turns a FileError into its own message.

#include <stdexcept>

#include "rtl/Text.h"

namespace platform {

using rtl::String;

// The system's text for an error code (GetLastError's on Windows, errno's elsewhere), without
// the line break and blanks the system ends it with; "" when the system has none.
String systemErrorText(unsigned long code);

// The system's text for the last failed call of this thread.
String lastErrorText();

// A file could not be opened or created: the path made absolute, as messages show it, and the
// system's reason.
class FileError : public std::runtime_error {
  public:
    FileError(String path, String reason)
        : std::runtime_error(rtl::toUtf8(path + u": " + reason)),
          path_(std::move(path)),
          reason_(std::move(reason)) {}
    const String& path() const noexcept { return path_; }
    const String& reason() const noexcept { return reason_; }

  private:
    String path_;
    String reason_;
};

}  // namespace platform
