// Checks that an EntryInflater hands out the same 1024-byte requests as before a change: for a
// damaged, cut or intact zlib stream made from a seed, prints every request's size, a running
// hash of the bytes, and where the error came. Build it against both trees (T = old, new):
//   g++ -std=c++20 -O1 -I T -o probe-T inflate_probe.cpp T/archive/ZlibStreams.cpp
//       T/archive/Streams.cpp T/archive/ArchiveErrors.cpp T/archive/FileSystem_posix.cpp
//       build/.../lib/librtl.a -lz
// and compare: for s in $(seq 3000); do cmp <(./probe-old $s) <(./probe-new $s) || echo $s; done

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "archive/ArchiveErrors.h"
#include "archive/ZlibStreams.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::mt19937 rng(static_cast<unsigned>(std::atoi(argv[1])));
    std::vector<std::uint8_t> data(1000 + rng() % 300000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : "abcdefgh"[i % 8];
    if (rng() % 3 == 0) data.resize(data.size() / 1024 * 1024);  // whole blocks only
    uLongf n = compressBound(data.size());
    std::vector<std::uint8_t> z(n);
    compress2(z.data(), &n, data.data(), data.size(), 6);
    z.resize(n);
    switch (rng() % 4) {
        case 0:
            z[rng() % z.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            z.resize(rng() % z.size());
            break;  // cut short
        case 2:
            z[z.size() - 1 - rng() % 4] ^= 0xff;
            break;  // bad Adler-32
        default:
            for (int k = 0; k < 3; ++k)
                z[rng() % z.size()] = static_cast<std::uint8_t>(rng());
    }
    archive::EntryInflater inflater;
    for (int pass = 0; pass < 2; ++pass) {  // twice: the state is reused between entries
        inflater.begin(z.data(), static_cast<std::uint32_t>(z.size()));
        std::uint8_t block[1024];
        std::uint64_t hash = 1469598103934665603ull, total = 0;
        try {
            std::uint32_t got = 0;
            do {
                got = inflater.request(block, sizeof block);
                for (std::uint32_t i = 0; i < got; ++i)
                    hash = (hash ^ block[i]) * 1099511628211ull;
                total += got;
                std::printf("%u ", got);
            } while (got != 0);
            std::printf(
                "\nend %llu %llx finished %d unused %u\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(hash), inflater.finished(), inflater.unusedInput());
        } catch (const std::exception& e) {
            std::printf("\nerror after %llu %llx: %s\n", static_cast<unsigned long long>(total),
                        static_cast<unsigned long long>(hash), e.what());
        }
    }
    return 0;
}
