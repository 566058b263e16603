/*
 * Parses style text line by line into a TStyle, driven by the table kKeys. Each entry names a full
 * "section.key" and a function that returns a pointer to the member it fills, so no key needs code
 * of its own. The parser keeps the current section, builds each full name, finds its entry by
 * linear search and marks it in `seen` to reject repeats. After the last line, any unmarked entry
 * is an error. Every fault is thrown as EStyleError with a message that names the line number and
 * the offending item.
 */
#include "ui/StyleData.h"

#include <charconv>
#include <string>
#include <variant>
#include <vector>

namespace ui {

namespace {

// Members of nested structs are reached through a small accessor, so the table can name
// every key with the member it fills.
struct Key {
    std::string_view name;  // "section.key"; the name key has no section
    // The alternative the variant holds chooses how parseStyle reads the value: as text, as a
    // colour, or as a bounded number.
    std::variant<String*, TColor*, int*> (*member)(TStyle&);
    // The inclusive range a number key accepts; for example button.radius takes 0 to 12, so 13 is
    // rejected.
    int min = 0, max = 0;  // numbers only
};

// The lambdas capture nothing, so they convert to the plain function pointer that Key holds.
#define UI_STYLE_KEY(text, expr)                                                        \
    Key {                                                                               \
        text, [](TStyle& s) -> std::variant<String*, TColor*, int*> { return &s.expr; } \
    }
#define UI_STYLE_NUMBER(text, expr, lo, hi)                                                     \
    Key {                                                                                       \
        text, [](TStyle& s) -> std::variant<String*, TColor*, int*> { return &s.expr; }, lo, hi \
    }

// Lookup does not depend on this order, but `seen` is indexed by position here, and a missing key
// is reported in this order.
const Key kKeys[] = {
    UI_STYLE_KEY("name", Name),
    UI_STYLE_KEY("form.color", Form.Color),
    UI_STYLE_KEY("form.text", Form.Text),
    UI_STYLE_KEY("form.disabled-text", Form.DisabledText),
    UI_STYLE_KEY("button.face-top", Button.FaceTop),
    UI_STYLE_KEY("button.face-bottom", Button.FaceBottom),
    UI_STYLE_KEY("button.hot-top", Button.HotTop),
    UI_STYLE_KEY("button.hot-bottom", Button.HotBottom),
    UI_STYLE_KEY("button.pressed-top", Button.PressedTop),
    UI_STYLE_KEY("button.pressed-bottom", Button.PressedBottom),
    UI_STYLE_KEY("button.disabled-face", Button.DisabledFace),
    UI_STYLE_KEY("button.border", Button.Border),
    UI_STYLE_KEY("button.hot-border", Button.HotBorder),
    UI_STYLE_KEY("button.default-border", Button.DefaultBorder),
    UI_STYLE_KEY("button.disabled-border", Button.DisabledBorder),
    UI_STYLE_KEY("button.text", Button.Text),
    UI_STYLE_KEY("button.focus", Button.Focus),
    UI_STYLE_NUMBER("button.radius", Button.Radius, 0, 12),
    UI_STYLE_KEY("edit.color", Edit.Color),
    UI_STYLE_KEY("edit.disabled-color", Edit.DisabledColor),
    UI_STYLE_KEY("edit.border", Edit.Border),
    UI_STYLE_KEY("edit.hot-border", Edit.HotBorder),
    UI_STYLE_KEY("edit.focus-border", Edit.FocusBorder),
    UI_STYLE_KEY("edit.text", Edit.Text),
    UI_STYLE_KEY("checkbox.box-top", CheckBox.BoxTop),
    UI_STYLE_KEY("checkbox.box-bottom", CheckBox.BoxBottom),
    UI_STYLE_KEY("checkbox.border", CheckBox.Border),
    UI_STYLE_KEY("checkbox.hot-border", CheckBox.HotBorder),
    UI_STYLE_KEY("checkbox.check", CheckBox.Check),
    UI_STYLE_NUMBER("checkbox.box-size", CheckBox.BoxSize, 9, 24),
    UI_STYLE_KEY("progressbar.track", ProgressBar.Track),
    UI_STYLE_KEY("progressbar.border", ProgressBar.Border),
    UI_STYLE_KEY("progressbar.bar-top", ProgressBar.BarTop),
    UI_STYLE_KEY("progressbar.bar-bottom", ProgressBar.BarBottom),
    UI_STYLE_KEY("progressbar.bar-edge", ProgressBar.BarEdge),
};

#undef UI_STYLE_KEY
#undef UI_STYLE_NUMBER

std::string_view trim(std::string_view s) {
    // Only space, tab and carriage return count as blanks; stripping the carriage return makes
    // CRLF files read like LF ones.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Line numbers count from 1 and include blank and comment lines.
[[noreturn]] void fail(size_t line, rtl::StringView what, std::string_view item) {
    throw EStyleError(
        rtl::format(u"Stildaten, Zeile %s: %s '%s'",
                    {rtl::fromUtf8(std::to_string(line)), what, rtl::fromUtf8(item)}));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

TColor parseColor(size_t line, std::string_view value) {
    // Only "#" followed by exactly six characters passes here: "#FFF" and "FBFAFE" are both
    // rejected.
    if (value.size() != 7 || value[0] != '#') fail(line, u"ungültige Farbe", value);
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hexDigit(value[1 + 2 * i]), low = hexDigit(value[2 + 2 * i]);
        if (high < 0 || low < 0) fail(line, u"ungültige Farbe", value);
        // The high digit comes first, so "#1A…" gives red = 1 * 16 + 10 = 26.
        bytes[i] = high * 16 + low;
    }
    return rgbColor(static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]),
                    static_cast<std::uint8_t>(bytes[2]));
}

int parseNumber(size_t line, std::string_view value, const Key& key) {
    int number = 0;
    // from_chars accepts a leading minus but not "+" or blanks, and it reports an error when the
    // value does not fit an int. The end check rejects trailing text such as "3px".
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size())
        fail(line, u"ungültige Zahl", value);
    if (number < key.min || number > key.max) fail(line, u"Zahl außerhalb des Bereichs", value);
    return number;
}

}  // namespace

TStyle parseStyle(std::string_view utf8) {
    TStyle style{};
    // Runs in parallel with kKeys: entry i records whether key i has been set.
    std::vector<bool> seen(std::size(kKeys), false);
    std::string section;
    size_t lineNumber = 0;
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);  // a byte order mark
    while (!utf8.empty()) {
        const size_t end = utf8.find('\n');
        const std::string_view raw = utf8.substr(0, end);
        // A last line without a newline is taken whole, and a final newline ends the loop without
        // producing an extra empty line.
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        ++lineNumber;

        const std::string_view line = trim(raw);
        // A "#" counts as a comment only as the first non-blank character; later in a line it
        // stays part of the key or value, as colours need.
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // "[]" is rejected by the size check. "[ ]" trims to an empty section, so the keys
            // after it get no prefix, just like the name key.
            if (line.back() != ']' || line.size() < 3)
                fail(lineNumber, u"ungültiger Abschnitt", line);
            section = std::string(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) fail(lineNumber, u"\"=\" fehlt in", line);
        const std::string_view name = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        // A key is looked up by its section-qualified name, so "name" matches only when it appears
        // outside any section.
        const std::string fullName =
            section.empty() ? std::string(name) : section + "." + std::string(name);

        size_t index = 0;
        while (index < std::size(kKeys) && kKeys[index].name != fullName)
            ++index;
        if (index == std::size(kKeys)) fail(lineNumber, u"unbekannter Schlüssel", fullName);
        if (seen[index]) fail(lineNumber, u"doppelter Schlüssel", fullName);
        seen[index] = true;

        const Key& key = kKeys[index];
        // Calls the lambda with the member pointer the entry returns; `if constexpr` then picks
        // the parser for that member's type.
        std::visit(
            [&](auto* target) {
                using T = std::remove_pointer_t<decltype(target)>;
                if constexpr (std::is_same_v<T, String>) {
                    // Only text values are checked for emptiness here; an empty colour or number
                    // is rejected by its own parser.
                    if (value.empty()) fail(lineNumber, u"leerer Wert für", fullName);
                    *target = rtl::fromUtf8(value);
                } else if constexpr (std::is_same_v<T, TColor>) {
                    *target = parseColor(lineNumber, value);
                } else {
                    *target = parseNumber(lineNumber, value, key);
                }
            },
            key.member(style));
    }
    // Only the first missing key, in table order, is reported.
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        if (!seen[i])
            throw EStyleError(
                rtl::format(u"Stildaten: Schlüssel '%s' fehlt", {rtl::fromUtf8(kKeys[i].name)}));
    }
    return style;
}

}  // namespace ui
