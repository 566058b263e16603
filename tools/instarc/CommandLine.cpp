/*
 * Turns the tool's argument list into an Invocation and builds the help text from the same two
 * tables. The first argument picks a verb from kVerbs; each later argument is either an operand or
 * an option looked up in options(). An option must list the chosen verb, and its apply lambda sets
 * fields of the Invocation. The operand count is checked only after all arguments have been read,
 * and every usage problem is thrown as UsageError.
 */
#include "CommandLine.h"

#include <functional>

namespace instarc {

namespace {

struct Option {
    // An option may have a short name, a long name, or both.
    const char* shortName;  // "-l" or nullptr
    const char* longName;   // "--level" or nullptr
    const char* valueName;  // nullptr for a switch
    // The verbs that accept this option; any other verb rejects it as unknown.
    std::vector<Verb> verbs;
    const char* help;
    // Receives the option's value, or "" for a switch.
    std::function<void(Invocation&, const std::string& value)> apply;
    // Hidden options work but are left out of the help text.
    bool hidden = false;
};

// A whole number from `min` to `max`; anything else is a usage error that states the range.
long parseNumber(const std::string& text, const char* what, long min, long max) {
    try {
        size_t used = 0;
        // stol throws on text that is not a number or does not fit in a long; both cases fall
        // through to the usage error.
        const long v = std::stol(text, &used);
        // Trailing text is refused, e.g. "3x" stops after 1 character. An out-of-range value such
        // as parseNumber("10", "-l takes a level", -1, 9) throws "-l takes a level from -1 to 9,
        // got '10'".
        if (used == text.size() && v >= min && v <= max) return v;
    } catch (...) {
    }
    throw UsageError{std::string(what) + " from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", got '" + text + "'"};
}

const std::vector<Option>& options() {
    using V = Verb;
    // Built once on the first call and shared by parsing and help; option names must be unique,
    // because a lookup keeps only one match.
    static const std::vector<Option> table = {
        {"-l",
         "--level",
         "LEVEL",
         {V::Pack},
         "zlib compression level: -1 (default, as 6) or 0..9",
         [](Invocation& i, const std::string& v) {
             i.level = static_cast<int>(parseNumber(v, "-l takes a level", -1, 9));
         }},
        {nullptr,
         "--no-paths",
         nullptr,
         {V::Pack},
         "store every file without its folder",
         [](Invocation& i, const std::string&) { i.noPaths = true; }},
        {nullptr,
         "--top-only",
         nullptr,
         {V::Pack},
         "pack only the files directly in SOURCE_DIR",
         [](Invocation& i, const std::string&) { i.topOnly = true; }},
        {nullptr,
         "--ignore-exclusive",
         nullptr,
         {V::Pack},
         "also pack files that another program holds open for writing",
         [](Invocation& i, const std::string&) { i.ignoreExclusive = true; }},
        {"-j",
         "--jobs",
         "JOBS",
         {V::Pack, V::Test},
         "threads to use (default: one per core)",
         [](Invocation& i, const std::string& v) {
             i.jobs =
                 static_cast<unsigned>(parseNumber(v, "-j takes a number of threads", 1, 1024));
         }},
        {nullptr,
         "--lenient",
         nullptr,
         {V::Pack},
         "pack even what would not come back out as it is (warnings instead of refusal)",
         [](Invocation& i, const std::string&) { i.lenient = true; }},
        {nullptr,
         "--keep-empty",
         nullptr,
         {V::Pack},
         "store empty files as entries of size 0 (they unpack as empty files)",
         [](Invocation& i, const std::string&) { i.keepEmpty = true; }},
        {nullptr,
         "--fs-order",
         nullptr,
         {V::Pack},
         "keep the file system's listing order (default: NTFS order on every system)",
         [](Invocation& i, const std::string&) { i.fsOrder = true; }},
        {nullptr,
         "--long",
         nullptr,
         {V::List},
         "print ORIGINAL<TAB>COMPRESSED<TAB>PATH",
         [](Invocation& i, const std::string&) { i.longListing = true; }},
        {nullptr,
         "--raw",
         nullptr,
         {V::List},
         "print paths as stored, control characters included (for scripts)",
         [](Invocation& i, const std::string&) { i.raw = true; }},
        {nullptr,
         "--keep",
         nullptr,
         {V::Extract},
         "keep files that exist instead of replacing them",
         [](Invocation& i, const std::string&) { i.keep = true; }},
        {nullptr,
         "--flat",
         nullptr,
         {V::Extract},
         "put every file directly into DEST_DIR",
         [](Invocation& i, const std::string&) { i.flat = true; }},
        {nullptr,
         "--no-mkdir",
         nullptr,
         {V::Extract},
         "create no folders; fail where one is missing",
         [](Invocation& i, const std::string&) { i.noMkdir = true; }},
        {"-q",
         "--quiet",
         nullptr,
         {V::Pack, V::Extract, V::Test},
         "no progress display and no summary line",
         [](Invocation& i, const std::string&) { i.quiet = true; }},
        {nullptr,
         "--fake-stderr-is-console",
         nullptr,
         {V::Pack, V::Extract, V::Test},
         "",
         [](Invocation& i, const std::string&) { i.fakeConsole = true; },
         true},
    };
    return table;
}

struct VerbInfo {
    const char* name;
    Verb verb;
    const char* operands;
    // Must equal the number of words in `operands`, because the usage error prints `operands` as
    // the expected form.
    std::size_t operandCount;
    const char* summary;
};

constexpr VerbInfo kVerbs[] = {
    {"pack", Verb::Pack, "SOURCE_DIR ARCHIVE", 2, "pack a folder and its subfolders into ARCHIVE"},
    {"list", Verb::List, "ARCHIVE", 1,
     "print the stored paths in archive order; exit 1 if it is no whole archive"},
    {"extract", Verb::Extract, "ARCHIVE DEST_DIR", 2, "unpack ARCHIVE into DEST_DIR"},
    {"test", Verb::Test, "ARCHIVE", 1, "inflate every entry without writing; exit 1 if any is bad"},
};

bool appliesTo(const Option& o, Verb v) {
    for (Verb x : o.verbs)
        if (x == v) return true;
    return false;
}

}  // namespace

Invocation parseCommandLine(const std::vector<rtl::String>& args) {
    Invocation inv;
    if (args.empty()) throw UsageError{"no command given"};
    const std::string first = rtl::toUtf8(args[0]);
    // Help and version are recognized only before the verb lookup, and the remaining arguments are
    // not examined.
    if (first == "--help" || first == "-h" || first == "help") return inv;
    if (first == "--version") {
        inv.verb = Verb::Version;
        return inv;
    }
    const VerbInfo* verb = nullptr;
    for (const auto& v : kVerbs)
        if (first == v.name) verb = &v;
    if (!verb) throw UsageError{"unknown command '" + first + "'"};
    inv.verb = verb->verb;

    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string arg = rtl::toUtf8(args[i]);
        // After "--", and for a lone "-" or any argument not starting with '-', the argument is
        // kept unchanged as an operand.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            inv.operands.push_back(args[i]);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A help request after the verb ends parsing at once, without checking operands.
        if (arg == "--help" || arg == "-h") {
            inv.verb = Verb::Help;
            return inv;
        }
        // "--level=3" and "-l3" carry their value inline.
        std::string name = arg, inlineValue;
        bool hasInline = false;
        // Only long options split at '=': "--level=3" gives name "--level" and value "3".
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        } else if (arg[1] != '-' && arg.size() > 2) {
            name = arg.substr(0, 2);
            inlineValue = arg.substr(2);
            hasInline = true;
        }
        const Option* match = nullptr;
        for (const auto& o : options())
            if ((o.shortName && name == o.shortName) || (o.longName && name == o.longName))
                match = &o;
        // An option that exists but does not list this verb gives the same message as an unknown
        // one.
        if (!match || !appliesTo(*match, inv.verb))
            throw UsageError{"unknown option '" + arg + "' for " + verb->name};
        std::string value;
        if (match->valueName) {
            if (hasInline) {
                value = inlineValue;
            } else {
                if (i + 1 >= args.size()) throw UsageError{name + " needs a value"};
                // The next argument is taken as the value even if it starts with '-', so "-l -1"
                // sets level -1.
                value = rtl::toUtf8(args[++i]);
            }
        } else if (hasInline) {
            // A switch given an inline value, such as "--quiet=1" or "-qx", is rejected.
            throw UsageError{"unknown option '" + arg + "' for " + verb->name};
        }
        match->apply(inv, value);
    }
    // For example, "pack dir" with one operand fails with "pack takes SOURCE_DIR ARCHIVE".
    if (inv.operands.size() != verb->operandCount)
        throw UsageError{std::string(verb->name) + " takes " + verb->operands};
    return inv;
}

std::string helpText() {
    std::string out =
        "instarc - pack, list, extract and test installer archives\n\n"
        "Usage:\n";
    for (const auto& v : kVerbs) {
        out += "  instarc " + std::string(v.name) + " [options] " + v.operands + "\n";
        out += "      " + std::string(v.summary) + "\n";
    }
    out += "  instarc --help | --version\n\nOptions:\n";
    for (const auto& o : options()) {
        // The hidden option is skipped here but still parsed.
        if (o.hidden) continue;
        std::string names;
        if (o.shortName) names += o.shortName;
        if (o.shortName && o.longName) names += ", ";
        if (o.longName) names += o.longName;
        if (o.valueName) names += std::string(" ") + o.valueName;
        std::string verbs;
        for (Verb v : o.verbs)
            for (const auto& info : kVerbs)
                if (info.verb == v) verbs += (verbs.empty() ? "" : ",") + std::string(info.name);
        // Pads the name column to 28 characters, or to 2 past a longer name, e.g. "-l, --level
        // LEVEL" (17) grows to 28.
        names.resize(std::max<size_t>(names.size() + 2, 28), ' ');
        out += "  " + names + o.help + " (" + verbs + ")\n";
    }
    out +=
        "\npack plans the whole folder first and writes nothing when anything would not come\n"
        "back out exactly as it went in: a missing source, an unreadable file or folder, a name\n"
        "that unpacking or the 8-bit code page refuses, a folder path or name over 255 bytes, a\n"
        "file of 4 GiB or more, a folder link loop. The archive is written to a temporary file\n"
        "beside it and replaces the old one only when complete; after a failure or an interrupt\n"
        "the old archive is as it was. Empty files and folders are not stored (a warning says\n"
        "how many). Printed names show control characters as \\xHH (list --raw does not).\n"
        "\nExit status: 0 success; 1 failure (an error, refused files, a bad entry found by test,\n"
        "or a file that list or test finds is damaged or no archive of this format: a header\n"
        "that does not fit, bytes behind the last entry, entry paths that unpacking refuses);\n"
        "2 wrong usage; 130 or 143 interrupted (SIGINT or Ctrl-C, SIGTERM). Progress goes\n"
        "to stderr when it is a terminal; pack and test end with a summary line; -q hides both.\n";
    return out;
}

}  // namespace instarc
