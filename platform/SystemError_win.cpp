/*
 * Turns a Windows error code into the system's own message text with its trailing line breaks and
 * blanks removed; lastErrorText applies it to the thread's last error code.
 */
#include <windows.h>

#include "platform/SystemError.h"
#include "platform/WinHandles.h"

namespace platform {

String systemErrorText(unsigned long code) {
    wchar_t* raw = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    const LocalPtr<wchar_t> owned(raw);
    // A zero length or no buffer means the system has no text for this code, so the result is an
    // empty String.
    String text = length != 0 && raw ? rtl::fromWide(raw, length) : String();
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.pop_back();
    return text;
}

String lastErrorText() {
    return systemErrorText(GetLastError());
}

}  // namespace platform
