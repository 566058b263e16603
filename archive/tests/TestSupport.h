/*
 * Gives each test an emptied folder under the system temp directory, named after its suite and
 * test, and removes it afterwards. Archives are built in memory as byte vectors: appendEntry
 * writes one raw entry record, appendFile fills that record from zlibStream, and writeArchive
 * stores the finished bytes in the scratch folder for DecompressFile to read. pattern makes
 * reproducible contents that tests compare against readFile. unpackWith runs the same options
 * through either the component or extractArchive, so one scenario can check both unpackers.
 */
#pragma once
// Helpers for the archive tests: a scratch folder per test, files in and out, and archives
// built byte by byte.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/engine/ArchiveFormat.h"
#include "archive/ArchiveTools.h"
#include "archive/engine/EntryReader.h"
#include "archive/engine/FileSystem.h"
#include "archive/ZlibArchiver.h"

namespace testing_support {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using rtl::String;

// On Windows the path goes through wide characters, and elsewhere through UTF-8, so that non-ASCII
// names reach rtl::String intact.
inline String str(const stdfs::path& p) {
#ifdef _WIN32
    return rtl::fromWide(p.wstring().c_str());
#else
    return rtl::fromUtf8(p.string());
#endif
}

// A path as the component reports it: the archive's "\" is "/" off Windows.
inline String native(String p) {
#ifndef _WIN32
    // Only backslashes are replaced here. On Windows the string comes back unchanged.
    for (auto& c : p)
        if (c == u'\\') c = u'/';
#endif
    return p;
}

// The same size and seed always give the same bytes. Tests can therefore rebuild the expected
// content instead of storing it.
inline Bytes pattern(size_t size, unsigned seed = 1) {
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Half text-like, half noise, so that streams are neither trivial nor incompressible.
        b[i] = (i / 512) % 2 ? static_cast<std::uint8_t>(x >> 24) : "abcdefgh "[(x >> 16) % 9];
    }
    return b;
}

inline void writeFile(const stdfs::path& p, const Bytes& data) {
    // Missing parent folders are made first. Whether the write itself succeeded is not checked.
    stdfs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes readFile(const stdfs::path& p) {
    std::ifstream f(p, std::ios::binary);
    // The extra parentheses around the first argument stop it from being parsed as a function
    // declaration. A missing file gives an empty vector.
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline Bytes zlibStream(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
    // compressBound gives the worst-case size. compress2 then stores the real length in size, and
    // the vector is cut down to that length. The return code of compress2 is not checked.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

// Appends one entry, exactly as given (no cutting, no checks).
inline void appendEntry(Bytes& archive, const std::string& folder, const std::string& name,
                        std::uint32_t originalSize, const Bytes& data,
                        std::int64_t compressedSizeField = -1) {
    // Record layout: one length byte and the folder bytes, one length byte and the name bytes,
    // then the original size and the compressed-size field as 4 little-endian bytes each, then the
    // data. A length over 255 keeps only its low byte.
    archive.push_back(static_cast<std::uint8_t>(folder.size()));
    archive.insert(archive.end(), folder.begin(), folder.end());
    archive.push_back(static_cast<std::uint8_t>(name.size()));
    archive.insert(archive.end(), name.begin(), name.end());
    // A negative argument writes the real data length. Any other value is written as given, so a
    // test can claim more bytes than actually follow, for example 1 << 20 in front of a 6000-byte
    // stream.
    const std::uint32_t c = compressedSizeField < 0
                                ? static_cast<std::uint32_t>(data.size())
                                : static_cast<std::uint32_t>(compressedSizeField);
    for (std::uint32_t v : {originalSize, c})
        for (int i = 0; i < 4; ++i)
            archive.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    archive.insert(archive.end(), data.begin(), data.end());
}

// A file entry with real content.
inline void appendFile(Bytes& archive, const std::string& folder, const std::string& name,
                       const Bytes& content) {
    appendEntry(archive, folder, name, static_cast<std::uint32_t>(content.size()),
                zlibStream(content));
}

// The two unpackers that must behave alike: the component and the tool's pipelined one.
enum class Unpacker { Component, Tool };
// Tests can loop over this array to run one scenario through both unpackers.
inline constexpr Unpacker kBothUnpackers[] = {Unpacker::Component, Unpacker::Tool};
inline const char* nameOf(Unpacker u) {
    return u == Unpacker::Tool ? "Tool" : "Component";
}

inline void unpackWith(Unpacker u, const String& archiveFile, const String& directory,
                       const archive::ExtractOptions& options = {}) {
    // The tool takes the whole options struct. The component instead gets forceDirectories through
    // its flag, and overwrite and relativePaths as call arguments.
    if (u == Unpacker::Tool) return archive::extractArchive(archiveFile, directory, options);
    archive::TZlibArchiver a;
    a.SetForceDirectoriesFlag(options.forceDirectories);
    a.DecompressFile(archiveFile, directory, options.overwrite, options.relativePaths);
}

// A fresh scratch folder for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            std::string("instarc-test-") + info->test_suite_name() + "-" + info->name();
        // Parameterized test names contain slashes, which would turn the folder name into nested
        // paths, so each slash becomes an underscore.
        for (auto& c : name)
            if (c == '/') c = '_';
        root_ = stdfs::temp_directory_path() / name;
        std::error_code ec;
        // Leftovers of an earlier run are removed first, with errors ignored, and then the folder
        // is made afresh.
        stdfs::remove_all(root_, ec);
        stdfs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // Owner permissions are added back before removal, so a test that took them away does not
        // leave its folder behind. Errors are ignored here too.
        stdfs::permissions(root_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
        stdfs::remove_all(root_, ec);
    }
    stdfs::path path(const std::string& rel) const {
        // make_preferred turns "/" into the native separator, so tests can write "out/a.txt" on
        // every platform.
        return root_ / stdfs::path(rel).make_preferred();
    }
    String spath(const std::string& rel) const { return str(path(rel)); }
    // The default name is test.inst, which some tests open again by that name after unpacking.
    stdfs::path writeArchive(const Bytes& bytes, const std::string& name = "test.inst") {
        writeFile(path(name), bytes);
        return path(name);
    }

    stdfs::path root_;
};

}  // namespace testing_support
