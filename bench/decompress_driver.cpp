// Unpacks an archive the way the installer does: one TZlibArchiver, an OnProgress handler
// (empty here, so the figure shows the component's own cost of an event per 1024-byte block),
// DecompressFile with Overwrite and RelativePaths true.
//
//   decompress_driver ARCHIVE DEST_DIR

#include <cstdio>
#include <exception>

#include "archive/ZlibArchiver.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decompress_driver ARCHIVE DEST_DIR\n");
        return 2;
    }
    try {
        archive::TZlibArchiver archiver;
        archiver.SetOnProgress([](rtl::TObject*, std::int32_t, std::int32_t) {});
        archiver.DecompressFile(rtl::fromUtf8(argv[1]), rtl::fromUtf8(argv[2]), true, true);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "decompress_driver: %s\n", e.what());
        return 1;
    }
}
