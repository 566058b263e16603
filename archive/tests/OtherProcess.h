#pragma once
// What another process or another user of the machine does to our files while we unpack: holds
// them open, plants links and device nodes, or finds a file read-only. Natively these are the
// POSIX calls themselves (a forked child holds the file); under Wine a second Windows process
// holds the file, and links and device nodes are made by a Unix shell that Wine starts, since
// Wine 8 cannot make them itself (CreateSymbolicLinkW reports success and makes nothing).

#include <filesystem>

namespace testing_support {

// Another process that holds a file open until this object is destroyed.
class HeldByOtherProcess {
  public:
    enum class Hold {
        Writing,      // open for writing, letting others read and write
        Exclusively,  // open for reading and writing, sharing nothing
    };

    HeldByOtherProcess(const std::filesystem::path& file, Hold how);
    ~HeldByOtherProcess();
    HeldByOtherProcess(const HeldByOtherProcess&) = delete;
    HeldByOtherProcess& operator=(const HeldByOtherProcess&) = delete;

    // The other process has the file open.
    bool holding() const { return holding_; }

  private:
    bool holding_ = false;
#ifdef _WIN32
    void* process_ = nullptr;
    void* release_ = nullptr;  // our end of its standard input; closing it lets go
#else
    int pid_ = -1;
    int release_ = -1;
#endif
};

// A symbolic link at `link` to `target` (which need not exist), as another user would plant it.
// False where links cannot be made (Windows without the right to make them).
bool plantSymlink(const std::filesystem::path& link, const std::filesystem::path& target);

// A device node at `node` that behaves like /dev/full: every write fails with "disk full".
// False where this cannot be done (no root, or Windows outside Wine).
bool plantFullDevice(const std::filesystem::path& node);

// Removes a file or a folder with all it holds, planted links and device nodes included (links
// are removed, never followed). Under Wine this goes through the Unix shell too: Wine shows a
// device node or a dangling link as nothing at all, and so cannot delete it.
void removeTree(const std::filesystem::path& path);

// Makes `file` read-only for the current user.
void makeReadOnly(const std::filesystem::path& file);
void makeWritable(const std::filesystem::path& file);

// While alive, read-only files are read-only to this thread even when it runs as root (the
// permission override is set aside). `effective()` is false where that cannot be had: under Wine
// run as root, which lets root write read-only files.
class ReadOnlyIsEnforced {
  public:
    ReadOnlyIsEnforced();
    ~ReadOnlyIsEnforced();
    ReadOnlyIsEnforced(const ReadOnlyIsEnforced&) = delete;
    ReadOnlyIsEnforced& operator=(const ReadOnlyIsEnforced&) = delete;

    bool effective(const std::filesystem::path& readOnlyFile) const;

  private:
    bool restore_ = false;
    unsigned saved_[6] = {};
};

}  // namespace testing_support
