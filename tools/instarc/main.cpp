// instarc: the maker's tool for installer archives. main() maps every outcome to an exit
// status in one place: 0 success, 1 failure, 2 wrong usage.

#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "rtl/Exception.h"

namespace {

int run(const instarc::Invocation& inv) {
    using instarc::Verb;
    switch (inv.verb) {
        case Verb::Help:
            instarc::printOut(instarc::helpText());
            return 0;
        case Verb::Version:
            instarc::printOut("instarc " INSTARC_VERSION "\n");
            return 0;
        case Verb::Pack:
            return instarc::runPack(inv);
        case Verb::List:
            return instarc::runList(inv);
        case Verb::Extract:
            return instarc::runExtract(inv);
        case Verb::Test:
            return instarc::runTest(inv);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Entry buffers of 1 MiB and more are mapped on their own and given back when freed. Left
    // alone, glibc raises this threshold after the first such block and keeps the freed pages of
    // later ones resident, which makes pack's peak memory grow past what it holds.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    instarc::prepareConsole();
    try {
        return run(instarc::parseCommandLine(instarc::commandLineArguments(argc, argv)));
    } catch (const instarc::UsageError& e) {
        instarc::printErr("instarc: " + e.message + "\nTry 'instarc --help'.\n");
        return 2;
    } catch (const rtl::Exception& e) {
        instarc::printErr("instarc: " + instarc::printable(e.Message()) + "\n");
        return 1;
    } catch (const std::exception& e) {
        instarc::printErr(std::string("instarc: ") + e.what() + "\n");
        return 1;
    }
}
