#pragma once
// Output for instarc: UTF-8 on stdout and stderr, and a progress line on stderr that redraws
// at most ten times a second, only on a terminal.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Text.h"

namespace instarc {

// A name or path from an archive or a folder, as UTF-8 fit for a terminal: control characters
// (C0, DEL and C1) become \xHH, so that no name can move the cursor, clear the screen or set the
// window title. Every name instarc prints goes through here, except `list --raw`.
std::string printable(const rtl::String& name);

void printOut(const std::string& utf8);
void printErr(const std::string& utf8);
bool stderrIsTerminal();
// The program's arguments after its name, as UTF-16.
std::vector<rtl::String> commandLineArguments(int argc, char** argv);
// Makes the console take UTF-8 (Windows); nothing elsewhere.
void prepareConsole();

class ProgressLine {
  public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    ~ProgressLine() { finish(); }

    // Redraws "[####    ]  42%  <overall>  <detail>" unless the last draw is too recent.
    void update(double fraction, const std::string& overall, const rtl::String& detail,
                bool force = false);
    // Clears the line, so messages that follow start at the left margin.
    void finish();
    // Prints a message above the progress line.
    void message(const std::string& utf8);

  private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace instarc
