// POSIX file services. Windows sharing modes have no POSIX equivalent; we honour them among
// cooperating processes with open-file-description locks (fcntl F_OFD_SETLK) on the whole file:
//   Share::Read  - a shared lock: fails while a writer of ours holds the file, and keeps our
//                  writers out while it is held;
//   Share::None  - an exclusive lock, taken before the file is emptied;
//   Share::ReadWrite - no lock at all.
// Programs that take no locks are not kept out, as POSIX locks are advisory.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "platform/PosixFiles.h"

namespace platform {

using posix::lockWhole;
using posix::nativePath;

namespace {

// Opens a file as File::create does; returns the descriptor, or -1 with `error` set.
int openForCreate(const std::string& native, int& error) {
    // Lock first, empty afterwards: a file that someone else holds must keep its content.
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    error = errno;
    if (fd < 0) return -1;
    struct stat st;
    if (!lockWhole(fd, F_WRLCK)) {
        error = EWOULDBLOCK;
    } else if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode) || st.st_size == 0 || ftruncate(fd, 0) == 0) {
        // Devices and pipes have nothing to empty, nor has a new file. Emptying a new file
        // would cost more than the call: on ext4 a file truncated to 0 is flushed to disk
        // when it is closed (a guard for programs that replace files that way), which makes
        // every close wait for block allocation.
        return fd;
    } else {
        error = errno;
    }
    ::close(fd);
    return -1;
}

}  // namespace

bool isPathDelimiter(char16_t c) {
    return c == u'/' || c == u'\\';
}

String includeTrailingDelimiter(const String& path) {
    if (path.empty() || isPathDelimiter(path.back())) return path;
    return path + kPathDelimiter;
}

File::File(File&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    close();
}

File File::openRead(const String& path, Share share) {
    File f;
    f.fd_ = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    int error = errno;
    if (f.fd_ >= 0) {
        struct stat st;
        if (fstat(f.fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            error = EISDIR;
            f.close();
        } else if (share == Share::Read && !lockWhole(f.fd_, F_RDLCK)) {
            error = EWOULDBLOCK;
            f.close();
        } else if (share == Share::None && !lockWhole(f.fd_, F_WRLCK)) {
            error = EWOULDBLOCK;
            f.close();
        }
    }
    if (f.fd_ < 0) throw FileError(expandFileName(path), systemErrorText(error));
    return f;
}

File File::create(const String& path) {
    int error = 0;
    File f;
    f.fd_ = openForCreate(nativePath(path), error);
    if (f.fd_ < 0) throw FileError(expandFileName(path), systemErrorText(error));
    return f;
}

File File::adopt(NativeHandle handle) {
    File f;
    f.fd_ = handle;
    return f;
}

bool File::isOpen() const {
    return fd_ >= 0;
}

std::int64_t File::read(void* buffer, std::int64_t count) {
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t File::write(const void* buffer, std::int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t File::seek(std::int64_t offset, int origin) {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(fd_, offset, whence);
    return pos < 0 ? -1 : pos;
}

std::int64_t File::size() {
    struct stat st;
    return fstat(fd_, &st) == 0 ? st.st_size : 0;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool forceDirectories(const String& path) {
    std::string native = nativePath(path);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (native.empty()) return false;
    // A path the system cannot take whole is not begun: no chain of parents is left behind.
    if (native.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    struct stat st;
    if (stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = native.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !forceDirectories(rtl::fromUtf8(native.substr(0, slash))))
        return false;
    return mkdir(native.c_str(), 0777) == 0 || errno == EEXIST;
}

bool fileExists(const String& path) {
    struct stat st;
    return stat(nativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryExists(const String& path) {
    struct stat st;
    return stat(nativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameFile(const String& a, const String& b) {
    struct stat sa, sb;
    return stat(nativePath(a.empty() ? u"." : a).c_str(), &sa) == 0 &&
           stat(nativePath(b.empty() ? u"." : b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool deleteFile(const String& path) {
    const std::string native = nativePath(path);
    struct stat st;
    if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    return unlink(native.c_str()) == 0;
}

bool renameFile(const String& from, const String& to) {
    return ::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

bool listDirectory(const String& folder, const std::function<void(const DirEntry&)>& visit) {
    const std::string native = folder.empty() ? std::string(".") : nativePath(folder);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(native.c_str()), closedir);
    if (!dir) return false;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* e = readdir(dir.get())) {
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;  // follow links: a link to a folder is a folder
            isDir = fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        visit(DirEntry{rtl::fromUtf8(e->d_name), isDir});
    }
    return true;
}

String expandFileName(const String& path) {
    if (!path.empty() && path[0] == u'/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return includeTrailingDelimiter(rtl::fromUtf8(cwd)) + path;
}

}  // namespace platform
