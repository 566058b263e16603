#pragma once
// The four commands of instarc; each returns the process exit status (0 or 1) and raises the
// component's errors, which main reports.

#include "CommandLine.h"

namespace instarc {

int runPack(const Invocation& inv);
int runList(const Invocation& inv);
int runExtract(const Invocation& inv);
int runTest(const Invocation& inv);

}  // namespace instarc
