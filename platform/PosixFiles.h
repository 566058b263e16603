#pragma once
// What the POSIX sources of this layer share; not for use above it.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "rtl/Text.h"

namespace platform::posix {

// The path as the system takes it: every "\" becomes "/", the text UTF-8.
inline std::string nativePath(const rtl::String& path) {
    rtl::String p = path;
    for (auto& c : p)
        if (c == u'\\') c = u'/';
    return rtl::toUtf8(p);
}

// An open-file-description lock on the whole file (F_RDLCK or F_WRLCK); false when another
// open file description holds a lock that conflicts.
inline bool lockWhole(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// An open file descriptor, closed once. Move-only.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }

  private:
    int fd_ = -1;
};

}  // namespace platform::posix
