/*
 * Sets up, for the archive tests, conditions that another program or the system would create.
 * These include a second process holding a file open, planted links, pipes and device nodes, a
 * disk that fills up, a folder that is repeatedly swapped for a link, and read-only files that
 * even a privileged user cannot write. Most helpers are objects that set the condition up in their
 * constructor and undo it in their destructor, so a test keeps one alive for as long as it needs
 * it. On Windows, the Unix-level steps go through Wine: unixPath translates each path and
 * unixShell runs a shell command. Outside Wine, unixPath returns "", and those helpers report
 * failure instead.
 */
#include "OtherProcess.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif
#endif

namespace testing_support {

namespace stdfs = std::filesystem;

#ifdef _WIN32

namespace {

// The folder of this test program, where the build puts the holder program too.
stdfs::path programFolder() {
    // n is the number of characters copied, so the wstring takes exactly the path and does not
    // rely on a terminator.
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return stdfs::path(std::wstring(buffer, n)).parent_path();
}

// Under Wine, the Unix path of a Windows path; "" elsewhere.
std::string unixPath(const stdfs::path& p) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    // Through void*: a FARPROC has no parameters of its own to cast from.
    static const auto toUnix = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    // Outside Wine, kernel32 has no such export, so toUnix is null and every caller gets "".
    if (!toUnix) return {};
    char* name = toUnix(p.wstring().c_str());
    if (!name) return {};
    std::string out(name);
    // The name comes back allocated on the process heap; it is copied first and only then freed.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Runs a Unix shell command line through Wine, which starts Unix programs as it starts
// Windows ones, and waits until it is done (Wine gives no exit code for them: the command
// leaves a mark when it succeeds). False outside Wine, on failure or after 10 s.
bool unixShell(const std::string& command) {
    // The process ID together with a running count gives each call its own mark, even when several
    // test processes run at once.
    static int count = 0;
    const stdfs::path mark =
        stdfs::temp_directory_path() /
        ("instarc-shell-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    // The mark exists only long enough for unixPath to translate it. It is removed before the
    // command starts, so when it appears later, only the command can have written it.
    std::ofstream{mark};
    const std::string markUnix = unixPath(mark);
    stdfs::remove(mark);
    if (markUnix.empty()) return false;
    // For the command "ln -s 'a' 'b'", the line becomes sh -c "ln -s 'a' 'b' && : > 'mark'".
    // Because of the &&, the mark is written only if ln succeeded.
    const std::string line = "Z:\\bin\\sh -c \"" + command + " && : > '" + markUnix + "'\"";
    std::wstring wline(line.begin(), line.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, wline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    // Both handles are closed at once, because completion is judged by the mark and not by the
    // process.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // 1000 polls of 10 ms each make up the 10 s limit.
    for (int i = 0; i < 1000; ++i) {
        if (stdfs::exists(mark)) {
            stdfs::remove(mark);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Single quotes keep the shell from splitting the path at spaces or expanding characters in it.
std::string quoted(const std::string& unixName) {
    return "'" + unixName + "'";
}

}  // namespace

HeldByOtherProcess::HeldByOtherProcess(const stdfs::path& file, Hold how) {
    // The handles are inheritable, so the child can receive its pipe ends through STARTUPINFO.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return;
    }
    // Our ends are made non-inheritable. If the child inherited inWrite, its standard input would
    // never reach end-of-file, and it would never let go of the file.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    const stdfs::path holder = programFolder() / "archive_file_holder.exe";
    std::wstring line = L"\"" + holder.wstring() + L"\" " +
                        (how == Hold::Writing ? L"write" : L"exclusive") + L" \"" + file.wstring() +
                        L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // Handle inheritance is TRUE, so inRead and outWrite pass to the holder as its standard input
    // and output.
    const BOOL started = CreateProcessW(holder.wstring().c_str(), line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &si, &pi);
    // Once our copies of the child's ends are closed, a holder that exits without answering makes
    // ReadFile fail instead of blocking forever.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (started) {
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        char answer = 0;
        DWORD n = 0;
        // This waits for the holder's single answer byte; only "1" counts as held.
        holding_ = ReadFile(outRead, &answer, 1, &n, nullptr) && n == 1 && answer == '1';
    }
    CloseHandle(outRead);
    // inWrite is kept open; closing it ends the holder's read loop, and the holder then closes the
    // file and exits.
    release_ = inWrite;
}

HeldByOtherProcess::~HeldByOtherProcess() {
    // Release comes first, then a wait of up to 10 s for the holder to exit, so the file is closed
    // before the test goes on.
    if (release_) CloseHandle(release_);
    if (process_) {
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
    }
}

bool plantSymlink(const stdfs::path& link, const stdfs::path& target) {
    const std::string targetUnix = unixPath(target);
    if (!targetUnix.empty())
        return unixShell("ln -s " + quoted(targetUnix) + " " + quoted(unixPath(link)));
    // Real Windows: needs the right to make links (administrators, or developer mode).
    const DWORD flags = stdfs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // The directory flag follows the target. GetFileAttributesW then confirms that the link really
    // exists, since the create call alone is not relied on here.
    return CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                               flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
           GetFileAttributesW(link.wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Outside Wine, fileUnix is "", so on plain Windows this always returns false.
bool plantHardLink(const stdfs::path& link, const stdfs::path& file) {
    const std::string fileUnix = unixPath(file);
    return !fileUnix.empty() && unixShell("ln " + quoted(fileUnix) + " " + quoted(unixPath(link)));
}

bool plantPipe(const stdfs::path& node) {
    const std::string nodeUnix = unixPath(node);
    return !nodeUnix.empty() && unixShell("mkfifo " + quoted(nodeUnix));
}

bool plantNullDevice(const stdfs::path& node) {
    const std::string nodeUnix = unixPath(node);
    return !nodeUnix.empty() && unixShell("mknod " + quoted(nodeUnix) + " c 1 3");
}

// Mounts a tmpfs of the given size over the folder, so writes there fail once it is full; mounted_
// tells the destructor whether to unmount.
FullDisk::FullDisk(const stdfs::path& folder, unsigned bytes) : folder_(folder) {
    const std::string folderUnix = unixPath(folder);
    mounted_ = !folderUnix.empty() && unixShell("mount -t tmpfs -o size=" + std::to_string(bytes) +
                                                " tmpfs " + quoted(folderUnix));
}

FullDisk::~FullDisk() {
    if (mounted_) unixShell("umount " + quoted(unixPath(folder_)));
}

// Under Wine the swapping is a Unix shell loop (Windows code cannot make links here), started
// without waiting; it stops when the stop mark appears and then leaves the done mark.
LinkSwapper::LinkSwapper(const stdfs::path& folder, const stdfs::path& outside) {
    const std::string folderUnix = unixPath(folder);
    const std::string outsideUnix = unixPath(outside);
    if (folderUnix.empty() || outsideUnix.empty()) return;
    stopMark_ = folder.parent_path() / "swapper.stop";
    doneMark_ = folder.parent_path() / "swapper.done";
    // As in unixShell, the marks exist only to be translated and are removed again, so that only
    // the loop can create them.
    std::ofstream{stopMark_};
    std::ofstream{doneMark_};
    const std::string stopUnix = unixPath(stopMark_);
    const std::string doneUnix = unixPath(doneMark_);
    stdfs::remove(stopMark_);
    stdfs::remove(doneMark_);
    const std::string f = quoted(folderUnix), swapped = quoted(folderUnix + ".swapped");
    // Each round moves the folder aside, puts a link to outside at its name, removes the link and
    // moves the folder back. For a brief moment each round, the folder's path leads outside.
    const std::string loop = "while [ ! -e " + quoted(stopUnix) + " ]; do mv " + f + " " + swapped +
                             "; ln -s " + quoted(outsideUnix) + " " + f + "; rm " + f + "; mv " +
                             swapped + " " + f + "; done; : > " + quoted(doneUnix);
    std::string line = "Z:\\bin\\sh -c \"" + loop + "\"";
    std::wstring wline(line.begin(), line.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, wline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // running_ is set only when the shell started, so the destructor waits only for a loop that
    // exists.
    running_ = true;
}

LinkSwapper::~LinkSwapper() {
    if (!running_) return;
    std::ofstream{stopMark_};
    // The loop writes the done mark only after its last round has moved the folder back, so the
    // folder is in place when this returns or after 10 s.
    for (int i = 0; i < 1000 && !stdfs::exists(doneMark_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stdfs::remove(stopMark_);
    stdfs::remove(doneMark_);
}

// Under Wine, the Unix rm runs first; remove_all then takes whatever is left. The error_code keeps
// a missing path from throwing.
void removeTree(const stdfs::path& path) {
    const std::string pathUnix = unixPath(path);
    if (!pathUnix.empty()) unixShell("rm -rf " + quoted(pathUnix));
    std::error_code ec;
    stdfs::remove_all(path, ec);
}

void makeReadOnly(const stdfs::path& file) {
    // This sets the read-only attribute, which replaces every other attribute of the file.
    SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_READONLY);
}

void makeWritable(const stdfs::path& file) {
    SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

ReadOnlyIsEnforced::ReadOnlyIsEnforced() = default;
ReadOnlyIsEnforced::~ReadOnlyIsEnforced() = default;

// A failed write open is taken as the read-only mark being honoured; any other reason for failure
// also yields true.
bool ReadOnlyIsEnforced::effective(const stdfs::path& readOnlyFile) const {
    HANDLE h = CreateFileW(readOnlyFile.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    CloseHandle(h);
    return false;
}

#else

HeldByOtherProcess::HeldByOtherProcess(const stdfs::path& file, Hold how) {
    int ready[2], release[2];
    // The first pipe carries the child's answer, the second the release. If only the second pipe
    // fails, the first is closed again.
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = fork();
    // The child closes the ends it does not use. If it kept release[1], its own copy would keep
    // the pipe open and its read loop would never end.
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Off Windows a writer, or a holder that shares nothing, announces itself with the
        // whole-file write lock that our own writers take.
        const int fd = ::open(file.c_str(), how == Hold::Writing ? O_WRONLY : O_RDWR);
        // Zeroed fields give l_start 0 and l_len 0, which lock the whole file.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // F_OFD_SETLK does not wait: a conflicting lock makes it fail at once, and the answer is
        // then "0".
        const bool held = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
        const char answer = held ? '1' : '0';
        // _exit leaves the child without running the test program's exit handlers.
        if (::write(ready[1], &answer, 1) != 1) _exit(1);
        char c;
        while (::read(release[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 0;
    // pid_ > 0 rules out a failed fork. After that, the read waits for the child's single answer
    // byte.
    holding_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
}

HeldByOtherProcess::~HeldByOtherProcess() {
    // Closing the release end lets the child exit; waitpid reaps it, so the lock is gone by the
    // time the destructor returns.
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

bool plantSymlink(const stdfs::path& link, const stdfs::path& target) {
    return symlink(target.c_str(), link.c_str()) == 0;
}

bool plantHardLink(const stdfs::path& link, const stdfs::path& file) {
    return ::link(file.c_str(), link.c_str()) == 0;
}

bool plantPipe(const stdfs::path& node) {
    return mkfifo(node.c_str(), 0666) == 0;
}

bool plantNullDevice(const stdfs::path& node) {
    struct stat st;
    if (stat("/dev/null", &st) != 0) return false;
    // The new node takes /dev/null's own device number, so it opens the same device.
    return mknod(node.c_str(), S_IFCHR | 0666, st.st_rdev) == 0;
}

FullDisk::FullDisk(const stdfs::path& folder, unsigned bytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes);
    // Mounting needs privileges; without them mounted_ stays false and the destructor does
    // nothing.
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

FullDisk::~FullDisk() {
    if (mounted_) umount(folder_.c_str());
}

LinkSwapper::LinkSwapper(const stdfs::path& folder, const stdfs::path& outside) {
    const stdfs::path swapped = folder.string() + ".swapped";
    running_ = true;
    thread_ = std::thread([this, folder, outside, swapped] {
        while (!stop_) {
            // If the folder cannot be moved aside, for example because it is missing, the round is
            // retried until stop_ is set.
            if (::rename(folder.c_str(), swapped.c_str()) != 0) continue;
            if (symlink(outside.c_str(), folder.c_str()) == 0) {
                ++swaps_;
                // Yielding while the link is in place gives the code under test a chance to meet
                // it; swaps_ counts how often that window opened.
                sched_yield();
                ::unlink(folder.c_str());
            }
            ::rename(swapped.c_str(), folder.c_str());
        }
    });
}

LinkSwapper::~LinkSwapper() {
    // stop_ is checked once per round, and join waits for the current round, which ends with the
    // folder renamed back.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void removeTree(const stdfs::path& path) {
    std::error_code ec;
    stdfs::remove_all(path, ec);
}

void makeReadOnly(const stdfs::path& file) {
    // Write permission is removed for owner, group and others; makeWritable gives it back to the
    // owner only.
    stdfs::permissions(
        file, stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write,
        stdfs::perm_options::remove);
}

void makeWritable(const stdfs::path& file) {
    stdfs::permissions(file, stdfs::perms::owner_write, stdfs::perm_options::add);
}

#ifdef __linux__
// Root's CAP_DAC_OVERRIDE lets it write any file; taking it out of this thread's effective set
// (it stays permitted, so it can be put back) makes the permission bits count for root too.
ReadOnlyIsEnforced::ReadOnlyIsEnforced() {
    // Version 3 of the capability interface uses two data structs, so the 64 capability bits are
    // split between data[0] and data[1].
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &header, data) != 0) return;
    static_assert(sizeof data == sizeof saved_);
    std::memcpy(saved_, data, sizeof data);
    // CAP_DAC_OVERRIDE is below 32, so it lives in data[0].
    data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    // restore_ is set only when the drop succeeded, so the destructor never writes back a set it
    // did not change.
    restore_ = syscall(SYS_capset, &header, data) == 0;
}

ReadOnlyIsEnforced::~ReadOnlyIsEnforced() {
    if (!restore_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    std::memcpy(data, saved_, sizeof data);
    // The permitted set was never changed, so raising the effective bit again is allowed.
    syscall(SYS_capset, &header, data);
}
#else
ReadOnlyIsEnforced::ReadOnlyIsEnforced() = default;
ReadOnlyIsEnforced::~ReadOnlyIsEnforced() = default;
#endif

bool ReadOnlyIsEnforced::effective(const stdfs::path& readOnlyFile) const {
    // With the write bits gone and override dropped, this open fails; if it succeeds, the test
    // cannot rely on read-only files.
    const int fd = ::open(readOnlyFile.c_str(), O_WRONLY);
    if (fd < 0) return true;
    ::close(fd);
    return false;
}

#endif

}  // namespace testing_support
