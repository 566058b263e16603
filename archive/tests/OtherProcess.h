#pragma once
// What another process or another user of the machine does to our files while we unpack: holds
// them open, plants links, hard links, pipes and device nodes, swaps folders for links, fills
// the disk, or finds a file read-only. Natively these are the
// POSIX calls themselves (a forked child holds the file); under Wine a second Windows process
// holds the file, and links and device nodes are made by a Unix shell that Wine starts, since
// Wine 8 cannot make them itself (CreateSymbolicLinkW reports success and makes nothing).

#include <atomic>
#include <filesystem>
#include <thread>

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

// A second name at `link` for the existing file `file` (a hard link), a named pipe or a device
// node like /dev/null at `node`, as another user would plant them. False where this cannot be
// done (Windows outside Wine; the device needs root).
bool plantHardLink(const std::filesystem::path& link, const std::filesystem::path& file);
bool plantPipe(const std::filesystem::path& node);
bool plantNullDevice(const std::filesystem::path& node);

// A full disk at the folder `folder` (which must exist, empty) while this object lives: a file
// system of `bytes` mounted there. `mounted()` is false where that cannot be done (no root).
class FullDisk {
  public:
    FullDisk(const std::filesystem::path& folder, unsigned bytes);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// Another user who keeps swapping the folder `folder` for a link to `outside` and back, as
// fast as it can, until this object is destroyed; the real folder is then back in place.
// `running()` is false where links cannot be made.
class LinkSwapper {
  public:
    LinkSwapper(const std::filesystem::path& folder, const std::filesystem::path& outside);
    ~LinkSwapper();
    LinkSwapper(const LinkSwapper&) = delete;
    LinkSwapper& operator=(const LinkSwapper&) = delete;
    bool running() const { return running_; }
    // How many times the folder was a link so far (where that can be known; else 0).
    unsigned long swaps() const { return swaps_; }

  private:
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> swaps_{0};
    std::thread thread_;
    std::filesystem::path stopMark_;  // under Wine: the Unix loop ends when this exists
    std::filesystem::path doneMark_;
};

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
