// The target guard on POSIX: every part below the target folder is opened with openat from its
// parent's descriptor with O_NOFOLLOW, and made with mkdirat or O_CREAT | O_EXCL, so that no
// link can be slipped in between a check and the step it allows. A link met on the way is
// opened and then judged by where the opened descriptor really is.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/PosixFiles.h"
#include "platform/TargetGuard.h"

namespace platform {

using posix::UniqueFd;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Non-blocking: a pipe or a device planted at the name must not keep the open waiting.
constexpr int kFileFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
constexpr int kNewFileFlags = kFileFlags | O_CREAT | O_EXCL | O_NOFOLLOW;

[[noreturn]] void fail(const String& shownPath, int error) {
    throw FileError(expandFileName(shownPath), systemErrorText(error));
}

// The parts of a relative path ("/" delimited), without empty parts and ".".
std::vector<std::string> partsOf(const std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Where an open descriptor is, every link resolved; "" when the system cannot say.
std::string whereIs(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 && n < static_cast<ssize_t>(sizeof buffer) ? std::string(buffer, n)
                                                            : std::string();
}

bool isWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

std::optional<File> lockedFile(UniqueFd fd, const String& shownPath) {
    if (!posix::lockWhole(fd.get(), F_WRLCK)) fail(shownPath, EWOULDBLOCK);
    return File::adopt(fd.release());
}

}  // namespace

struct TargetGuard::State {
    String folder;
    UniqueFd folderFd;           // the target folder, once opened
    std::string resolvedFolder;  // where it is, once a link below it is to be judged
    std::string lastFolder;      // the parts of the folder used last, joined by "/"
    UniqueFd lastFolderFd;

    int targetFolder(bool create, const String& shownPath) {
        if (folderFd) return folderFd.get();
        const std::string native = folder.empty() ? std::string(".") : posix::nativePath(folder);
        folderFd.reset(::open(native.c_str(), kFolderFlags));
        if (!folderFd && errno == ENOENT && create && forceDirectories(folder))
            folderFd.reset(::open(native.c_str(), kFolderFlags));
        if (!folderFd) fail(shownPath, errno);
        return folderFd.get();
    }

    bool inside(int fd) {
        if (resolvedFolder.empty()) resolvedFolder = whereIs(folderFd.get());
        const std::string where = whereIs(fd);
        return !resolvedFolder.empty() && !where.empty() && isWithin(where, resolvedFolder);
    }

    // The folder `part` below `dir`, made first when missing and `create` is set. Empty when a
    // link there leads out (or nowhere).
    UniqueFd step(int dir, const std::string& part, bool create, const String& shownPath) {
        if (part == "..") return {};
        for (;;) {
            UniqueFd next(openat(dir, part.c_str(), kFolderFlags | O_NOFOLLOW));
            if (next) return next;
            const int error = errno;
            if (error == ENOENT && create) {
                // Made now or by someone else just now: either way, open what is there.
                if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST)
                    fail(shownPath, errno);
                create = false;
                continue;
            }
            struct stat st;
            if ((error == ELOOP || error == ENOTDIR) &&
                fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return followFolderLink(dir, part, shownPath);
            fail(shownPath, error);
        }
    }

    UniqueFd followFolderLink(int dir, const std::string& part, const String& shownPath) {
        UniqueFd followed(openat(dir, part.c_str(), kFolderFlags));
        if (!followed && (errno == ENOENT || errno == ELOOP)) return {};  // dangling
        if (!followed) fail(shownPath, errno);
        if (!inside(followed.get())) return {};
        return followed;
    }

    // The folder `relative` below the target folder; -1 when a link on the way leads out.
    int openFolder(const std::string& relative, bool create, const String& shownPath) {
        const std::vector<std::string> parts = partsOf(relative);
        std::string key;
        for (const std::string& part : parts)
            key += (key.empty() ? "" : "/") + part;
        if (lastFolderFd && key == lastFolder) return lastFolderFd.get();
        const int top = targetFolder(create, shownPath);
        if (parts.empty()) return top;
        UniqueFd current;
        for (const std::string& part : parts) {
            UniqueFd next = step(current ? current.get() : top, part, create, shownPath);
            if (!next) return -1;
            current = std::move(next);
        }
        lastFolder = std::move(key);
        lastFolderFd = std::move(current);
        return lastFolderFd.get();
    }

    std::optional<File> createIn(int dir, const std::string& name, const String& shownPath,
                                 bool reachedThroughLink) {
        UniqueFd fd(openat(dir, name.c_str(), kNewFileFlags, 0666));
        if (fd) return lockedFile(std::move(fd), shownPath);
        if (errno != EEXIST) fail(shownPath, errno);
        return replace(dir, name, shownPath, reachedThroughLink);
    }

    // Something exists at the name: a regular file that nobody holds is replaced by a new one,
    // so that the data never goes into the old file (which may have other names elsewhere).
    std::optional<File> replace(int dir, const std::string& name, const String& shownPath,
                                bool reachedThroughLink) {
        UniqueFd old(openat(dir, name.c_str(), kFileFlags | O_NOFOLLOW));
        if (!old && errno == ELOOP)
            return reachedThroughLink ? std::nullopt : followFileLink(dir, name, shownPath);
        if (!old) fail(shownPath, errno);
        struct stat st;
        if (fstat(old.get(), &st) != 0) fail(shownPath, errno);
        if (!S_ISREG(st.st_mode)) fail(shownPath, EEXIST);
        // A file that someone else holds keeps its content and its name.
        if (!posix::lockWhole(old.get(), F_WRLCK)) fail(shownPath, EWOULDBLOCK);
        if (unlinkat(dir, name.c_str(), 0) != 0) fail(shownPath, errno);
        UniqueFd fresh(openat(dir, name.c_str(), kNewFileFlags, 0666));
        if (!fresh) fail(shownPath, errno);
        return lockedFile(std::move(fresh), shownPath);
    }

    // A link at the file's name that stays inside is followed: the file it names is replaced,
    // in its own folder.
    std::optional<File> followFileLink(int dir, const std::string& name, const String& shownPath) {
        // O_PATH: find the file without opening it (a pipe or a device is judged later).
        UniqueFd target(openat(dir, name.c_str(), O_PATH | O_CLOEXEC));
        if (!target && (errno == ENOENT || errno == ELOOP)) return std::nullopt;  // dangling
        if (!target) fail(shownPath, errno);
        if (!inside(target.get())) return std::nullopt;
        const std::string where = whereIs(target.get());
        const size_t slash = where.find_last_of('/');
        const std::string parentPath = slash == 0 ? std::string("/") : where.substr(0, slash);
        UniqueFd parent(::open(parentPath.c_str(), kFolderFlags));
        if (!parent) fail(shownPath, errno);
        if (!inside(parent.get())) return std::nullopt;
        return createIn(parent.get(), where.substr(slash + 1), shownPath, true);
    }
};

TargetGuard::TargetGuard(String folder) : state_(std::make_unique<State>()) {
    state_->folder = std::move(folder);
}
TargetGuard::TargetGuard(TargetGuard&&) noexcept = default;
TargetGuard& TargetGuard::operator=(TargetGuard&&) noexcept = default;
TargetGuard::~TargetGuard() = default;

bool TargetGuard::makeFolder(const String& relativeFolder) {
    const String shownPath = state_->folder + relativeFolder;
    return state_->openFolder(posix::nativePath(relativeFolder), true, shownPath) >= 0;
}

std::optional<File> TargetGuard::createFile(const String& relativePath) {
    const String shownPath = state_->folder + relativePath;
    const std::string native = posix::nativePath(relativePath);
    const size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name == "..") return std::nullopt;
    if (name.empty() || name == ".") fail(shownPath, EISDIR);
    const int dir = state_->openFolder(folder, false, shownPath);
    if (dir < 0) return std::nullopt;
    return state_->createIn(dir, name, shownPath, false);
}

}  // namespace platform
