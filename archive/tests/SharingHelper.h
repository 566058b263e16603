#pragma once
// Holds a file open for writing the way another program would, for the sharing tests.

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

class HeldForWriting {
public:
    explicit HeldForWriting(const std::filesystem::path& p) {
#ifdef _WIN32
        // A writer that lets others read and write: only openers that deny writing fail.
        h_ = CreateFileW(p.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        // Off Windows a writer announces itself with the write lock our own writers take.
        fd_ = ::open(p.c_str(), O_WRONLY);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        fcntl(fd_, F_OFD_SETLK, &lock);
#endif
    }
    ~HeldForWriting() {
#ifdef _WIN32
        CloseHandle(h_);
#else
        ::close(fd_);
#endif
    }
    HeldForWriting(const HeldForWriting&) = delete;
    HeldForWriting& operator=(const HeldForWriting&) = delete;

private:
#ifdef _WIN32
    HANDLE h_;
#else
    int fd_;
#endif
};
