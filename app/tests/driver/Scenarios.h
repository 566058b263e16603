#pragma once
// The end-to-end scenarios of setup.exe, each a section of checks that stands on its own: it
// copies setup.exe beside an archive of its own below kWork, works the window and checks what
// lands on disk.

#include "SetupAutomation.h"

namespace driver {

// A whole install and what it leaves: files, shortcuts, the folder's access list, the start.
void installIntoNewFolder(const Context& c);
void installOverAnOldInstallation(const Context& c);
void installWithoutShortcutsAndAHugeEntry(const Context& c);
void answersThatStartNothing(const Context& c);

// Installs that fail or are refused: the error box, and what is (not) on disk afterwards.
void missingArchive(const Context& c);
void damagedThenRepaired(const Context& c);
void folderOfAnotherUser(const Context& c);
void pathTooLong(const Context& c);
void notEnoughSpace(const Context& c);

// setup.exe as a download: no library from its own folder, no input kept for later.
void plantedLibraries(const Context& c);
void inputDuringUnpacking(const Context& c);

// The hidden packaging commands, shown by the driver.
void packaging(const Context& c);

// The install speed against instarc.exe extract (not a test: bench/install-speed.sh). Returns the
// driver's exit code.
int runBenchmark(const Context& c, const std::wstring& archive, int rounds,
                 const std::wstring& setupExe);

}  // namespace driver
