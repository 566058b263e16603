#pragma once
// The root of every error the system raises. Each error carries its message as UTF-16 text,
// worded exactly as the user will see it; what() gives the same text as UTF-8.

#include <exception>
#include <string>

#include "rtl/Text.h"

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(String message);
    const String& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    String message_;
    std::string utf8_;
};

// Raised when a routine cannot make a folder it needs ("Verzeichnis kann nicht erstellt werden").
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// The message an error box shows: a full stop is added unless the text already ends in
// ".", "!", ")" or a blank (any final character whose code is 46 or below keeps its end).
String messageWithFullStop(StringView message);

}  // namespace rtl
