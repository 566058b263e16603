// libFuzzer target: any bytes, unpacked as an archive into a scratch folder by both fronts (the
// component on the calling thread, the tool's extractArchive with its writer thread), listed and
// tested. Errors they raise (rtl::Exception) are expected; anything else, a sanitizer report, a
// file that lands outside the target folder, or the two fronts leaving different files or
// errors is a finding.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/ArchiveTools.h"
#include "archive/ZlibArchiver.h"

namespace {

namespace stdfs = std::filesystem;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

// root/a/b/c/out is the target: an entry must climb four levels before it leaves root, and
// every level on the way must hold nothing but the next one. Things planted in the target lead
// to root/trap, which nothing may change: the links Sub (a folder) and victim.txt (a file), and
// hard.txt, a second name of trap/hard-victim.txt. A named pipe, pipe, must neither hang
// unpacking nor be written.
struct Scratch {
    stdfs::path root, target, archive, trap;

    Scratch() {
        const stdfs::path base = stdfs::is_directory("/dev/shm") ? stdfs::path("/dev/shm")
                                                                 : stdfs::temp_directory_path();
        root = base / ("instarc-fuzz-" + std::to_string(getpid()));
        stdfs::remove_all(root);
        target = root / "a" / "b" / "c" / "out";
        archive = root / "in.inst";
        trap = root / "trap";
        stdfs::create_directories(target);
        stdfs::create_directories(root / "cwd");
        stdfs::create_directories(trap);
        std::ofstream{archive};
        std::ofstream{trap / "victim.txt"} << "keep";
        std::ofstream{trap / "hard-victim.txt"} << "keep";
        plantLinks();
        // Paths relative to the current folder land here, where they are seen.
        stdfs::current_path(root / "cwd");
    }
    ~Scratch() {
        std::error_code ec;
        stdfs::current_path("/", ec);
        stdfs::remove_all(root, ec);
    }

    static std::set<std::string> names(const stdfs::path& folder) {
        std::set<std::string> out;
        for (const auto& e : stdfs::directory_iterator(folder))
            out.insert(e.path().filename().string());
        return out;
    }

    void plantLinks() const {
        stdfs::create_directory_symlink(trap, target / "Sub");
        stdfs::create_symlink(trap / "victim.txt", target / "victim.txt");
        stdfs::create_hard_link(trap / "hard-victim.txt", target / "hard.txt");
        if (mkfifo((target / "pipe").c_str(), 0600) != 0) finding("cannot plant the pipe");
    }

    bool planted(const stdfs::path& p) const {
        return p == target / "Sub" || p == target / "victim.txt" || p == target / "pipe";
    }

    void checkNothingOutside() const {
        const std::set<std::string> expected[] = {
            {"a", "cwd", "in.inst", "trap"}, {"b"}, {"c"}, {"out"}};
        stdfs::path level = root;
        for (const auto& want : expected) {
            if (names(level) != want) finding("something was created in " + level.string());
            level /= *want.begin();
        }
        if (!names(root / "cwd").empty()) finding("something was created in the current folder");
        if (names(trap) != std::set<std::string>{"hard-victim.txt", "victim.txt"} ||
            stdfs::file_size(trap / "victim.txt") != 4 ||
            stdfs::file_size(trap / "hard-victim.txt") != 4)
            finding("something was written through a planted link");
        if (!stdfs::is_fifo(stdfs::symlink_status(target / "pipe")))
            finding("the planted pipe was replaced");
        // Unpacking makes plain files and folders only, never links of its own.
        for (const auto& e : stdfs::recursive_directory_iterator(target)) {
            const bool isPlanted = planted(e.path());
            const bool plain = e.is_regular_file() || e.is_directory();
            if ((e.is_symlink() && !isPlanted) || !(isPlanted || plain))
                finding("not a plain file or folder: " + e.path().string());
        }
    }

    // Every file and folder below the target with its bytes, the planted links as such.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> out;
        for (const auto& e : stdfs::recursive_directory_iterator(target)) {
            const std::string rel = e.path().lexically_relative(target).string();
            if (e.is_symlink() || e.is_fifo()) {
                out[rel] = "planted";
            } else if (e.is_directory()) {
                out[rel] = "folder";
            } else {
                std::ifstream in(e.path(), std::ios::binary);
                out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return out;
    }

    void clearTarget() const {
        for (const auto& e : stdfs::directory_iterator(target))
            stdfs::remove_all(e.path());  // removes links, never what they lead to
        plantLinks();
    }
};

const Scratch& scratch() {
    static const Scratch s;
    return s;
}

// Every path the component announces must lie below the target folder.
void checkAnnounced(const rtl::String& path) {
    const stdfs::path normal = stdfs::path(rtl::toUtf8(path)).lexically_normal();
    const stdfs::path rel = normal.lexically_relative(scratch().target);
    if (rel.empty() || *rel.begin() == "..") finding("announced outside: " + normal.string());
}

// Unpacks with the component; returns the error's message, "" when there was none.
std::string unpack(archive::TMemoryStream& stream, bool overwrite, bool relativePaths) {
    archive::TZlibArchiver a;
    a.SetOnDecompressingFile([](rtl::TObject*, const rtl::String& f, bool&) { checkAnnounced(f); });
    stream.SetPosition(0);
    try {
        a.DecompressStream(stream, rtl::fromUtf8(scratch().target.string()), overwrite,
                           relativePaths);
    } catch (const rtl::Exception& e) {
        return e.what();
    }
    return "";
}

// Unpacks the archive file with the tool's extractArchive; returns the error's message.
std::string extract(bool overwrite, bool relativePaths) {
    archive::ExtractOptions options;
    options.overwrite = overwrite;
    options.relativePaths = relativePaths;
    archive::ExtractObserver observer;
    observer.onFile = [](const rtl::String& f, std::uint32_t) { checkAnnounced(f); };
    try {
        archive::extractArchive(rtl::fromUtf8(scratch().archive.string()),
                                rtl::fromUtf8(scratch().target.string()), options, observer);
    } catch (const rtl::Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const Scratch& s = scratch();
    {
        std::ofstream f(s.archive, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    archive::TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<std::int64_t>(size));

    // Both fronts, each with the defaults and then once more over what the first run left,
    // flattened and keeping existing files: the same files and the same errors.
    const std::string componentErrors[] = {unpack(stream, true, true),
                                           unpack(stream, false, false)};
    s.checkNothingOutside();
    const auto componentFiles = s.snapshot();
    s.clearTarget();
    const std::string toolErrors[] = {extract(true, true), extract(false, false)};
    s.checkNothingOutside();
    if (s.snapshot() != componentFiles) finding("the tool left other files than the component");
    for (int i = 0; i < 2; ++i)
        if (toolErrors[i] != componentErrors[i])
            finding("the tool failed with \"" + toolErrors[i] + "\", the component with \"" +
                    componentErrors[i] + "\"");
    s.clearTarget();

    const rtl::String archiveFile = rtl::fromUtf8(s.archive.string());
    archive::TZlibArchiver a;
    std::vector<rtl::String> list;
    try {
        a.ListStoredFiles(archiveFile, list);
    } catch (const rtl::Exception&) {
    }
    const archive::ListStats listed = archive::listArchive(archiveFile, nullptr);
    if (listed.entries < list.size()) finding("the tool lists fewer entries than the component");
    for (const unsigned jobs : {1u, 2u}) {
        const archive::VerifyStats tested = archive::verifyArchive(archiveFile, jobs);
        if (tested.entries != listed.entries) finding("test and list count different entries");
    }
    return 0;
}
