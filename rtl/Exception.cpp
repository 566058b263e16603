/*
 * Builds errors that carry their message as both UTF-16 and UTF-8 text, and ends box messages with
 * a full stop.
 */
#include "rtl/Exception.h"

namespace rtl {

// utf8_ is converted from message_, not from the moved-out argument; message_ is declared first,
// so it is filled first.
Exception::Exception(String message) : message_(std::move(message)), utf8_(toUtf8(message_)) {}

String messageWithFullStop(StringView message) {
    String out(message);
    // Compares code units: "Saved" gains a stop, while "Saved!" (33) and "Saved)" (41) stay as
    // they are; empty text stays empty.
    if (!out.empty() && out.back() > u'.') out += u'.';
    return out;
}

}  // namespace rtl
