#pragma once
// instarc's command line: one table of options feeds the parser, the help text and the tests.

#include <optional>
#include <string>
#include <vector>

#include "rtl/Text.h"

namespace instarc {

enum class Verb { Pack, List, Extract, Test, Help, Version };

struct Invocation {
    Verb verb = Verb::Help;
    // pack
    int level = -1;
    bool noPaths = false;
    bool topOnly = false;
    bool ignoreExclusive = false;
    unsigned jobs = 0;  // 0: one per core
    bool lenient = false;
    bool keepEmpty = false;
    bool fsOrder = false;
    // list
    bool longListing = false;
    bool raw = false;
    // extract
    bool keep = false;
    bool flat = false;
    bool noMkdir = false;
    // common
    bool quiet = false;
    bool fakeConsole = false;  // hidden: draw progress as if stderr were a terminal
    std::vector<rtl::String> operands;
};

// A usage error: the message says what is wrong; the caller prints it with the usage line.
struct UsageError {
    std::string message;
};

// Parses the arguments after the program name; throws UsageError.
Invocation parseCommandLine(const std::vector<rtl::String>& args);

std::string helpText();

}  // namespace instarc
