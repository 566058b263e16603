// The install speed, measured (bench/install-speed.sh runs it): setup.exe installs a big
// archive, from the click on "Installieren " to the confirmation box, and instarc.exe extracts
// the same archive under the same Wine, from its start to its end, in turn for some rounds.
// Writes one line per round and the medians to <shots>bench.txt.
#include "Scenarios.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace driver {

namespace {

double secondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
}

LARGE_INTEGER now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Click to box; negative when the install did not come to the box.
double timeSetup(const std::wstring& folder, const std::wstring& target) {
    Setup setup(folder + L"setup.exe", folder);
    if (!setup.open()) return -1;
    setup.setFolder(target);
    const LARGE_INTEGER start = now();
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox(1800000);
    const double seconds = secondsSince(start);
    if (!check(box != nullptr && text(box) == L"Bestätigen", "setup.exe came to the box"))
        return -1;
    answer(setup, box, Answer::ClickCancel);
    setup.ended();
    return seconds;
}

double timeInstarc(const std::wstring& instarc, const std::wstring& archive,
                   const std::wstring& target) {
    const LARGE_INTEGER start = now();
    Program program(instarc, L"extract -q \"" + archive + L"\" \"" + target + L"\"");
    const long code = program.waitForExit(1800000);
    const double seconds = secondsSince(start);
    return check(code == 0, "instarc.exe extract ran") ? seconds : -1;
}

}  // namespace

int runBenchmark(const Context& c, const std::wstring& archive, int rounds,
                 const std::wstring& setupExe) {
    section("install speed: setup.exe against instarc.exe extract, the same archive");
    // setup.exe is copied beside the archive, which it finds there as XVT_SETUP.inst.
    const std::wstring folder = folderOf(archive);
    if (!check(folderOf(archive) + L"XVT_SETUP.inst" == archive, "the archive is XVT_SETUP.inst"))
        return finish(c.shots);
    CopyFileW(setupExe.c_str(), (folder + L"setup.exe").c_str(), FALSE);
    const std::wstring setupTarget = kWork + L"bench-setup",
                       instarcTarget = kWork + L"bench-instarc";
    SetEnvironmentVariableW(L"SOLVAMIRENT_P_QUIT", L"1");

    std::vector<double> setupTimes, instarcTimes;
    std::string lines;
    for (int round = 1; round <= rounds; ++round) {
        removeTree(setupTarget);
        removeTree(instarcTarget);
        const double tool = timeInstarc(c.bin + L"instarc.exe", archive, instarcTarget);
        const double install = timeSetup(folder, setupTarget);
        if (tool < 0 || install < 0) break;
        instarcTimes.push_back(tool);
        setupTimes.push_back(install);
        char line[160];
        std::snprintf(line, sizeof(line), "round %d: setup.exe %.2f s, instarc.exe %.2f s, %.2fx\n",
                      round, install, tool, install / tool);
        note(std::string(line, line + std::strlen(line) - 1));
        lines += line;
    }
    removeTree(setupTarget);
    removeTree(instarcTarget);
    removeInstallTraces();
    if (check(!setupTimes.empty(), "measured")) {
        char summary[200];
        std::snprintf(summary, sizeof(summary),
                      "median of %zu: setup.exe %.2f s, instarc.exe %.2f s, ratio %.2fx\n",
                      setupTimes.size(), median(setupTimes), median(instarcTimes),
                      median(setupTimes) / median(instarcTimes));
        note(std::string(summary, summary + std::strlen(summary) - 1));
        lines += summary;
        writeFile(c.shots + L"bench.txt", lines);
    }
    return finish(c.shots);
}

}  // namespace driver
