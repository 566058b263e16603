#pragma once
// Turns an interrupt (SIGINT and SIGTERM; Ctrl-C and Ctrl-Break on Windows) into a flag that
// long work polls, so that it can stop and clean up after itself instead of dying half-way.

#include <atomic>

namespace instarc {

class InterruptWatch {
  public:
    // Catches the interrupts while it lives; the default handling comes back afterwards.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    const std::atomic<bool>& flag() const;
    // The exit status that tells the caller which interrupt stopped us (128 + signal number).
    int exitStatus() const;
};

}  // namespace instarc
