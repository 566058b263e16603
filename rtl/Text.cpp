/*
 * Converts between the UTF-16 strings held in memory and UTF-8, putting U+FFFD in place of an
 * unpaired surrogate or a malformed UTF-8 byte, and offers a %s formatter and ASCII-only case
 * folding. toUtf8 joins each surrogate pair into one code point before appendUtf8 encodes it.
 * fromUtf8 decodes one sequence at a time and hands the code point to appendUtf16, which splits
 * any value above U+FFFF back into a pair.
 */
#include "rtl/Text.h"

namespace rtl {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// The byte count is chosen by range. For example, U+00E4 gives 0xC0|(0xE4>>6) = 0xC3 and then
// 0x80|0x24 = 0xA4.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(String& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // For U+1F600 this leaves 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 =
        // 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }
}  // namespace

std::string toUtf8(StringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++i skips the
            // low half already used.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

String fromUtf8(std::string_view utf8) {
    String out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // -1 marks a continuation byte or 0xF8 and above, which cannot start a sequence.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 7);
        // A sequence cut short by the end of input fails here, before any byte past the end is
        // read.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cont & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values above U+10FFFF and encoded surrogates; C0 AF decodes to
        // 0x2F, which is below kMin[1] = 0x80.
        if (ok && (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            appendUtf16(out, kReplacement);
            // Only the lead byte is consumed, so in C0 AF the stray AF is read again and gives a
            // second U+FFFD.
            ++i;
            continue;
        }
        appendUtf16(out, c);
        i += extra + 1;
    }
    return out;
}

String format(StringView pattern, std::initializer_list<StringView> args) {
    String out;
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A % not followed by s, or a %s after the arguments run out, is copied as it is.
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's' &&
            next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

String asciiLower(StringView text) {
    String out(text);
    for (auto& c : out) c = lowerAscii(c);
    return out;
}

bool equalsIgnoringAsciiCase(StringView a, StringView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace rtl
