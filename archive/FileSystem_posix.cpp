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

#include <string>

#include "archive/ArchiveErrors.h"
#include "archive/FileSystem.h"

namespace archive::fs {

namespace {

std::string nativePath(const String& path) {
    String p = path;
    for (auto& c : p)
        if (c == u'\\') c = u'/';
    return rtl::toUtf8(p);
}

// A lock held by someone else reads as the sharing violation it stands for.
String errnoText(int error) {
    if (error == EWOULDBLOCK)
        return u"The process cannot access the file because it is being used by another "
               u"process.";
    return rtl::fromUtf8(strerror(error));
}

bool lockWhole(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Opens a file as File::create does; returns the descriptor, or -1 with `error` set.
int openForCreate(const std::string& native, int extraFlags, int& error) {
    // Lock first, empty afterwards: a file that someone else holds must keep its content.
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | extraFlags, 0666);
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

// The path with every link resolved, or "" when some part of it cannot be resolved.
std::string resolvedPath(const std::string& native) {
    char* resolved = ::realpath(native.empty() ? "." : native.c_str(), nullptr);
    if (!resolved) return {};
    std::string out(resolved);
    free(resolved);
    return out;
}

bool isWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// True when no part of `relative` below `folder` that exists is a link (or "." or ".."): the
// path then lies inside the folder as it stands, and nothing needs resolving. One lstat per
// part, where resolving would cost one per part of the whole absolute path.
bool plainBelow(const std::string& folder, const std::string& relative) {
    std::string path = folder;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return false;
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return true;  // the rest does not exist yet
        if (S_ISLNK(st.st_mode)) return false;
    }
    return true;
}

// The length of the deepest part of `full` below its first `folderLength` bytes that exists as
// a name (a link counts, a dangling one too); folderLength when nothing below exists.
size_t deepestExisting(std::string full, size_t folderLength) {
    for (;;) {
        while (full.size() > folderLength && full.back() == '/')
            full.pop_back();
        if (full.size() <= folderLength) return folderLength;
        struct stat st;
        if (lstat(full.c_str(), &st) == 0) return full.size();
        const size_t slash = full.find_last_of('/');
        if (slash == std::string::npos || slash < folderLength) return folderLength;
        full.resize(slash);
    }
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
    if (f.fd_ < 0) throw EFOpenError(expandFileName(path), errnoText(error));
    return f;
}

File File::create(const String& path) {
    int error = 0;
    File f;
    f.fd_ = openForCreate(nativePath(path), 0, error);
    if (f.fd_ < 0) throw EFCreateError(expandFileName(path), errnoText(error));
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

const String& FolderGuard::resolvedFolder() {
    if (resolvedFolder_.empty()) resolvedFolder_ = rtl::fromUtf8(resolvedPath(nativePath(folder_)));
    return resolvedFolder_;
}

std::optional<String> FolderGuard::pathToOpen(const String& relativePath) {
    const std::string folderNative = nativePath(folder_);
    if (plainBelow(folderNative, nativePath(relativePath))) return folder_ + relativePath;
    const std::string full = folderNative + nativePath(relativePath);
    const size_t folderLength = folderNative.size();
    const size_t deepest = deepestExisting(full, folderLength);
    if (deepest == folderLength) return folder_ + relativePath;  // nothing there to follow
    const std::string resolved = resolvedPath(full.substr(0, deepest));
    const std::string folder = rtl::toUtf8(resolvedFolder());
    if (resolved.empty() || folder.empty() || !isWithin(resolved, folder)) return std::nullopt;
    // The name itself exists: open the place it resolves to, which was just judged.
    if (full.find_first_not_of('/', deepest) == std::string::npos) return rtl::fromUtf8(resolved);
    return folder_ + relativePath;
}

bool FolderGuard::staysInside(const String& relativePath) {
    return pathToOpen(relativePath).has_value();
}

std::optional<File> FolderGuard::create(const String& relativePath) {
    const std::optional<String> where = pathToOpen(relativePath);
    if (!where) return std::nullopt;
    int error = 0;
    File f;
    f.fd_ = openForCreate(nativePath(*where), O_NOFOLLOW, error);
    // ELOOP: a link was put at the file's name after the test; it is not followed.
    if (f.fd_ < 0 && error == ELOOP) return std::nullopt;
    if (f.fd_ < 0) throw EFCreateError(expandFileName(folder_ + relativePath), errnoText(error));
    return f;
}

bool forceDirectories(const String& path) {
    std::string native = nativePath(path);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (native.empty()) return false;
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
    DIR* dir = opendir(native.c_str());
    if (!dir) return false;
    struct Closer {
        DIR* d;
        ~Closer() { closedir(d); }
    } closer{dir};
    const int dirFd = ::dirfd(dir);
    while (const dirent* e = readdir(dir)) {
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

String lastErrorText() {
    return errnoText(errno);
}

}  // namespace archive::fs
