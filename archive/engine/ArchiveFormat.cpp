#include "archive/engine/ArchiveFormat.h"

#include <array>

#include "archive/ArchiveErrors.h"

namespace archive {

namespace {

void writeText(std::string& out, std::string text) {
    if (text.size() > 255) text.resize(255);
    out += static_cast<char>(text.size());
    out += text;
}

void writeU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool isSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool isReservedDeviceName(rtl::StringView component) {
    // Windows reads "CON.txt" and "CON .txt" as the device too: compare the part before the
    // first dot, less trailing blanks.
    rtl::StringView base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ')
        base.remove_suffix(1);
    const rtl::String lower = rtl::asciiLower(base);
    static constexpr std::array<rtl::StringView, 6> kPlain = {u"con", u"prn",    u"aux",
                                                              u"nul", u"conin$", u"conout$"};
    for (auto name : kPlain)
        if (lower == name) return true;
    if (lower.size() == 4 && (lower.starts_with(u"com") || lower.starts_with(u"lpt"))) {
        const char16_t digit = lower[3];
        return (digit >= u'0' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

// Why this one component may not be created, or nullptr when it is fine.
const char16_t* componentFault(rtl::StringView c) {
    if (c.find_first_not_of(u'.') == rtl::StringView::npos) return u"Punkte als Name";
    for (char16_t ch : c)
        if (ch < 0x20 || rtl::StringView(u"<>\"|?*").find(ch) != rtl::StringView::npos)
            return u"unzul\u00e4ssiges Zeichen";
    if (c.back() == u'.' || c.back() == u' ') return u"Punkt oder Leerzeichen am Ende";
    if (isReservedDeviceName(c)) return u"Ger\u00e4tename";
    return nullptr;
}

// Control characters as their pictures (U+2400 + c): a message that names the entry must not
// be cut short at a NUL or broken by a line break.
String visible(String path) {
    for (auto& c : path)
        if (c < 0x20) c = static_cast<char16_t>(0x2400 + c);
    return path;
}

}  // namespace

void writeEntryHeader(TStream& target, std::string folder, std::string name,
                      std::uint32_t originalSize, std::uint32_t compressedSize) {
    std::string bytes;
    bytes.reserve(10 + 510);
    writeText(bytes, std::move(folder));
    writeText(bytes, std::move(name));
    writeU32(bytes, originalSize);
    writeU32(bytes, compressedSize);
    target.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void checkEntryPath(const String& folder, const String& name) {
    if (const char16_t* fault = entryPathFault(folder, name)) {
        String path = folder;
        if (!path.empty() && !isSeparator(path.back())) path += u'\\';
        throw EUnsafeEntryPath(visible(path + name), fault);
    }
}

const char16_t* entryPathFault(const String& folder, const String& name) {
    for (const String* text : {&folder, &name}) {
        if (!text->empty() && isSeparator(text->front())) return u"absoluter Pfad";
        if (text->find(u':') != String::npos) return u"Laufwerk oder Datenstrom";
    }
    String path = folder;
    if (!path.empty() && !isSeparator(path.back())) path += u'\\';
    path += name;
    // Walk the components; only the very last one (the name) may be empty.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        const rtl::StringView component(path.data() + start, end - start);
        const bool last = end == path.size();
        if (component.empty()) {
            if (!last) return u"leerer Ordnername";
        } else if (const char16_t* fault = componentFault(component)) {
            return fault;
        }
        start = end + 1;
    }
    return nullptr;
}

}  // namespace archive
