/*
 * Console helpers for instarc: escaping names for display, raw UTF-8 writes, a terminal check,
 * argument decoding, and a throttled one-line progress bar. Progress and messages both go to
 * stderr, and printErr flushes after each write so carriage-return redraws show at once.
 * ProgressLine keeps drawn_ so that finish erases only a line it actually drew.
 */
#include "Console.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace instarc {

std::string printable(const rtl::String& name) {
    rtl::String shown;
    shown.reserve(name.size());
    for (char16_t c : name) {
        // For example, ESC (0x1B) becomes "\x1b" and U+0085 becomes "\x85". Values are at most
        // 0x9F here, so two hex digits always suffice.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            static const char16_t kHex[] = u"0123456789abcdef";
            shown += u"\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        } else {
            shown += c;
        }
    }
    return rtl::toUtf8(shown);
}

void printOut(const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

void printErr(const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

std::vector<rtl::String> commandLineArguments(int argc, char** argv) {
    std::vector<rtl::String> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    // On Windows, argv is ignored and the wide command line is parsed again to get UTF-16
    // arguments. Index 0, the program name, is skipped, and a failed parse yields no arguments.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i)
        args.push_back(rtl::fromWide(wide[i]));
    if (wide) LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        args.push_back(rtl::fromUtf8(argv[i]));
#endif
    return args;
}

void prepareConsole() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

void ProgressLine::update(double fraction, const std::string& overall, const rtl::String& detail,
                          bool force) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // Draws at most once per 100 ms. The first draw and forced draws skip the wait.
    if (!force && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    constexpr int kWidth = 24;
    // Rounds to the nearest cell: a fraction of 0.5 fills 12 of the 24 cells and prints " 50%".
    const int filled = static_cast<int>(fraction * kWidth + 0.5);
    std::string line = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100 + 0.5));
    line += percent;
    line += "  " + overall;
    // Keep the line short enough for a narrow terminal: the file name loses its front.
    std::string name = printable(detail);
    constexpr size_t kNameRoom = 40;
    // For example, a 50-byte name becomes "..." followed by its last 37 bytes, 40 bytes in all.
    if (name.size() > kNameRoom) name = "..." + name.substr(name.size() - kNameRoom + 3);
    // ESC[K erases what is left of an earlier, longer line.
    line += "  " + name + "\x1b[K";
    printErr(line);
    drawn_ = true;
}

void ProgressLine::finish() {
    if (enabled_ && drawn_) printErr("\r\x1b[K");
    drawn_ = false;
}

void ProgressLine::message(const std::string& utf8) {
    // Clearing first puts the message at the left margin. The next update draws a fresh line below
    // it, since drawn_ is now false.
    finish();
    printErr(utf8);
}

}  // namespace instarc
