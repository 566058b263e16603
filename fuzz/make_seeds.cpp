// Writes the fuzzer's seed archives into the folder given: small valid archives and damaged
// and hostile variants of them, one file each.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Deterministic filler from a linear congruential generator: an odd seed gives text drawn from
// five characters, an even seed gives the generator's top byte, which deflate can hardly shrink.
Bytes content(size_t size, unsigned seed) {
    Bytes b(size);
    std::uint32_t x = seed;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<std::uint8_t>(seed % 2 ? "abc \n"[(x >> 16) % 5] : x >> 24);
    }
    return b;
}

// Level 6 zlib stream, header and Adler-32 trailer included; compressBound is the largest it can
// get, so the buffer is cut down afterwards.
Bytes deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// Little-endian: 0x01020304 goes out as 04 03 02 01.
void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One entry: a length byte and the folder, a length byte and the name, the original size, the
// stored size, then the stored bytes; a sizeField of zero or more is written instead of the real
// stored size.
void entry(Bytes& out, const std::string& folder, const std::string& name, std::uint32_t original,
           const Bytes& data, std::int64_t sizeField = -1) {
    // A single byte, so 255 characters is the longest folder or name that keeps its length.
    out.push_back(static_cast<std::uint8_t>(folder.size()));
    out.insert(out.end(), folder.begin(), folder.end());
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    put32(out, original);
    put32(out, sizeField < 0 ? static_cast<std::uint32_t>(data.size())
                             : static_cast<std::uint32_t>(sizeField));
    out.insert(out.end(), data.begin(), data.end());
}

void file(Bytes& out, const std::string& folder, const std::string& name, size_t size,
          unsigned seed) {
    entry(out, folder, name, static_cast<std::uint32_t>(size), deflated(content(size, seed)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    int count = 0;
    auto save = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream f(folder + "/" + name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        ++count;
    };

    // The valid archive that the cut and damaged seeds below are made from.
    Bytes two;
    file(two, "", "a.txt", 100, 1);
    file(two, "Sub\\Deep\\", "b.bin", 2500, 2);
    save("valid-two", two);
    save("empty", {});

    Bytes zero;
    // Claims 77 original bytes while its stored size is 0.
    entry(zero, "", "empty.txt", 77, {});
    file(zero, "Sub", "c.txt", 1024, 3);  // folder without its backslash
    save("valid-zero-size", zero);

    Bytes longFolder;
    // Exactly the longest folder a length byte allows.
    file(longFolder, std::string(255, 'f'), "n", 10, 4);
    save("valid-long-folder", longFolder);

    Bytes tail;
    Bytes withTail = deflated(content(300, 5));
    withTail.insert(withTail.end(), {1, 2, 3});
    // The stored size counts the three extra bytes after the end of the zlib stream.
    entry(tail, "", "tail.bin", 300, withTail);
    save("valid-trailing-bytes", tail);

    // Seven bytes are the folder length 0, the name length 5 and "a.txt", so the cut comes just
    // before the size fields.
    save("cut-header", Bytes(two.begin(), two.begin() + 7));
    // b.bin's 2500 seed-2 bytes barely compress, so both the cut and the flipped byte fall inside
    // its compressed data.
    save("cut-data", Bytes(two.begin(), two.end() - 20));

    Bytes bad = two;
    bad[bad.size() - 200] ^= 0xFF;
    save("damaged-deflate", bad);
    Bytes adler = two;
    // The last byte belongs to b.bin's Adler-32 trailer.
    adler.back() ^= 1;
    save("damaged-adler", adler);

    Bytes dict;
    entry(dict, "", "d", 10, {0x78, 0xBB, 0, 0, 0, 1});
    save("damaged-preset-dictionary", dict);

    Bytes huge;
    // Claims 0xFFFFFFFF stored bytes where only two follow.
    entry(huge, "", "huge", 0xFFFFFFFF, {0x78, 0x9C}, 0xFFFFFFFF);
    save("hostile-size", huge);

    const char* hostile[][2] = {{"..\\", "up.txt"},  {"C:\\", "drive.txt"}, {"", "CON"},
                                {"Sub\\", "a.exe."}, {"", "a:stream"},      {"\\abs\\", "x"}};
    int i = 0;
    for (const auto& h : hostile) {
        Bytes b;
        // A harmless entry first, so the hostile one comes after a file was already written.
        file(b, "", "ok.txt", 10, 6);
        file(b, h[0], h[1], 10, 7);
        save("hostile-path-" + std::to_string(i++), b);
    }

    // The fuzz target plants the links Sub (a folder) and victim.txt, a hard link hard.txt and a
    // named pipe pipe in its target folder.
    Bytes links;
    file(links, "", "ok.txt", 10, 8);
    file(links, "Sub\\", "through.txt", 10, 9);
    save("planted-folder-link", links);
    Bytes fileLink;
    file(fileLink, "", "victim.txt", 10, 10);
    save("planted-file-link", fileLink);
    Bytes hardAndPipe;
    file(hardAndPipe, "", "hard.txt", 10, 11);
    file(hardAndPipe, "", "pipe", 10, 12);
    save("planted-hard-link-and-pipe", hardAndPipe);

    std::printf("%d seeds in %s\n", count, folder.c_str());
    return 0;
}
