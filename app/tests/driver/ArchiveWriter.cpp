/*
 * Writes and reads back the entry layout of the archive format. Each entry holds a length byte and
 * the folder (ending in a backslash, or empty), then a length byte and the file name, both in the
 * ANSI code page. After them come the original size and the stream size as 32-bit little-endian
 * numbers, then the zlib stream. entryBytes writes one entry, archiveOf joins them, readArchive
 * walks them back, and damaged rebuilds an archive around one entry whose stream is broken.
 */
#include "ArchiveWriter.h"

#include <windows.h>

#include <zlib.h>

#include "DriverSupport.h"

namespace driver {

namespace {

std::string ansi(const std::wstring& text) {
    if (text.empty()) return {};
    // Two calls are needed: the first measures the converted length and the second fills a string
    // of that size.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring fromAnsi(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string deflated(const std::string& data) {
    // compressBound gives the worst-case size. compress2 lowers `size` to what it actually wrote,
    // and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
              Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

void putLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

std::string noise(size_t size, std::uint32_t seed) {
    std::string data(size, '\0');
    for (char& c : data) {
        // A linear congruential step, of which only the top byte is kept. From seed 0 the state
        // becomes 1013904223 (0x3C6EF35F), so the first byte is 0x3C.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return data;
}

std::string measurements(int lines) {
    std::string text = "Zeit;Temperatur;Druck\r\n";
    for (int i = 0; i < lines; ++i)
        text += std::to_string(i) + ";" + std::to_string(20 + i % 7) + "," +
                std::to_string(i % 10) + ";" + std::to_string(1000 + i % 31) + "\r\n";
    return text;
}

void writeTree(const std::wstring& root, const Tree& tree) {
    for (const TreeFile& f : tree)
        writeFile(root + L"\\" + f.path, f.data);
}

bool checkTree(const std::wstring& root, const Tree& tree, const std::string& what) {
    std::string wrong;
    // Only the tree's own files are compared; other files below root are not looked at.
    for (const TreeFile& f : tree) {
        const auto got = readFile(root + L"\\" + f.path);
        if (!got)
            wrong += " " + utf8(f.path) + " (missing)";
        else if (*got != f.data)
            wrong += " " + utf8(f.path) + " (" + std::to_string(got->size()) + " bytes, not " +
                     std::to_string(f.data.size()) + ")";
    }
    return check(wrong.empty(), what + ": " + std::to_string(tree.size()) + " files byte for byte" +
                                    (wrong.empty() ? "" : ";" + wrong));
}

std::string entryBytes(const TreeFile& file, std::optional<std::uint32_t> originalSize) {
    const size_t cut = file.path.find_last_of(L'\\');
    const std::string folder = cut == std::wstring::npos ? "" : ansi(file.path.substr(0, cut + 1));
    const std::string name = ansi(file.path.substr(cut == std::wstring::npos ? 0 : cut + 1));
    const std::string stream = deflated(file.data);
    std::string out;
    out.push_back(static_cast<char>(folder.size()));
    out += folder;
    out.push_back(static_cast<char>(name.size()));
    out += name;
    putLittleEndian(out, originalSize.value_or(static_cast<std::uint32_t>(file.data.size())));
    putLittleEndian(out, static_cast<std::uint32_t>(stream.size()));
    return out + stream;
}

std::string archiveOf(const Tree& tree) {
    std::string archive;
    for (const TreeFile& f : tree)
        archive += entryBytes(f);
    return archive;
}

std::optional<Tree> readArchive(const std::string& archive) {
    Tree entries;
    size_t at = 0;
    // Hands out the next n bytes and advances. When fewer than n bytes remain, it returns nothing
    // and leaves `at` where it was.
    const auto take = [&](size_t n) -> std::optional<std::string> {
        if (archive.size() - at < n) return std::nullopt;
        at += n;
        return archive.substr(at - n, n);
    };
    const auto size32 = [](const std::string& b) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(b[i]);
        return v;
    };
    while (at < archive.size()) {
        const auto folderLength = take(1);
        // Each field is read only when the one before it was there. A short field turns every
        // later field to nothing, and the archive counts as malformed.
        const auto folder =
            folderLength ? take(static_cast<unsigned char>((*folderLength)[0])) : std::nullopt;
        const auto nameLength = folder ? take(1) : std::nullopt;
        const auto name =
            nameLength ? take(static_cast<unsigned char>((*nameLength)[0])) : std::nullopt;
        const auto original = name ? take(4) : std::nullopt;
        const auto compressed = original ? take(4) : std::nullopt;
        const auto stream = compressed ? take(size32(*compressed)) : std::nullopt;
        if (!stream) return std::nullopt;
        std::string data(size32(*original), '\0');
        uLongf size = static_cast<uLongf>(data.size());
        // A zero-length stream is not inflated, so the entry holds as many zero bytes as its
        // original size claims. A stream that inflates to more than the claimed size fails, and
        // the archive counts as malformed.
        if (!stream->empty() && uncompress(reinterpret_cast<Bytef*>(data.data()), &size,
                                           reinterpret_cast<const Bytef*>(stream->data()),
                                           static_cast<uLong>(stream->size())) != Z_OK)
            return std::nullopt;
        // A claimed size larger than the data shrinks to what was inflated: claimed 100 and
        // inflated 60 gives an entry of 60 bytes.
        data.resize(size);
        entries.push_back({fromAnsi(*folder) + fromAnsi(*name), data});
    }
    return entries;
}

std::string damaged(const Tree& tree, size_t entry) {
    std::string before;
    for (size_t i = 0; i < entry; ++i)
        before += entryBytes(tree[i]);
    std::string after;
    for (size_t i = entry + 1; i < tree.size(); ++i)
        after += entryBytes(tree[i]);
    const std::string good = entryBytes(tree[entry]);
    const std::string stream = deflated(tree[entry].data);
    // Deflating the same bytes gives the same stream as inside `good`, so streamStart is the
    // length of the entry's header fields.
    const size_t streamStart = good.size() - stream.size();
    // Flips one byte after another from the middle on, and leaves the last four bytes, zlib's
    // Adler-32 checksum, untouched. A change that still inflates, or that gives another error,
    // moves on to the next byte.
    for (size_t offset = stream.size() / 2; offset + 4 < stream.size(); ++offset) {
        std::string broken = stream;
        broken[offset] = static_cast<char>(broken[offset] ^ 0x5A);
        std::string out(tree[entry].data.size() + 1, '\0');
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(broken.data()),
                       static_cast<uLong>(broken.size())) == Z_DATA_ERROR)
            return before + good.substr(0, streamStart) + broken + after;
    }
    return {};
}

}  // namespace driver
