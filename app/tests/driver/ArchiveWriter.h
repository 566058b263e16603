#pragma once
// Test archives written byte by byte, as the format lays them out, so that a test can make
// what the tools never would: an entry that claims a size it does not hold, a damaged stream.
// Also the trees of files that go into them and the check that a tree landed on disk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace driver {

// Bytes that do not compress, the same on every run.
std::string noise(size_t size, std::uint32_t seed);
// A CSV text of `lines` measurement lines, which compresses well.
std::string measurements(int lines);

// One file of a test tree: its path below the tree's folder ("Daten\a.txt") and its bytes.
struct TreeFile {
    std::wstring path;
    std::string data;
};
using Tree = std::vector<TreeFile>;

void writeTree(const std::wstring& root, const Tree& tree);
// True when every file of the tree lies below `root` with exactly its bytes (a check).
bool checkTree(const std::wstring& root, const Tree& tree, const std::string& what);

// One archive entry: folder field, name field, the two sizes, the zlib stream. The original
// size is the data's unless given (an entry may claim a size that it does not hold).
std::string entryBytes(const TreeFile& file, std::optional<std::uint32_t> originalSize = {});
std::string archiveOf(const Tree& tree);
// The entries of an archive, each with its inflated data; nothing when it is malformed.
std::optional<Tree> readArchive(const std::string& archive);
// The archive with one byte of the given entry's stream changed, such that inflating it fails
// with a data error (checked here with zlib itself); empty when no such byte was found.
std::string damaged(const Tree& tree, size_t entry);

}  // namespace driver
