// Installs that fail or are refused: each shows its error box, the window stays open, and
// what is on disk afterwards is what the failure allows.
#include "Scenarios.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace driver {

void missingArchive(const Context& c) {
    section("no archive beside the program (Setup.exe): the error box, the window stays open");
    // Passing no archive leaves Setup.exe alone in its folder, so the message must name the
    // XVT_SETUP.inst it looked for beside itself, followed by the system's text for
    // ERROR_FILE_NOT_FOUND.
    const std::wstring dist = distribute(c.bin, L"dist-fehlt", std::nullopt, L"Setup.exe");
    const std::wstring target = kWork + L"Fehlt";
    Setup setup(dist + L"Setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    {
        // The click stays in scope only while its box is checked; waitDone comes after
        // checkErrorBox, so the command is expected to return once the box has been dealt with.
        Click& click = setup.click(btnUnCompress);
        const std::wstring want =
            withFullStop(L"Datei " + dist + L"XVT_SETUP.inst" + L" kann nicht geöffnet werden. " +
                         systemText(ERROR_FILE_NOT_FOUND));
        checkErrorBox(c, setup, setup.waitForBox(), want, L"error-missing-archive.png");
        check(click.waitDone(), "the command has returned");
    }
    // The failure comes before any folder is made, so the target itself must not exist.
    check(!exists(target), "no folder and no file was made");
    // After an error the window stays open, so the driver closes it; PostMessageW queues the close
    // without waiting on the window.
    PostMessageW(setup.form(), WM_CLOSE, 0, 0);
    setup.ended();
}

void damagedThenRepaired(const Context& c) {
    section("a damaged archive fails; repaired, a second click installs from the first entry");
    const Tree tree = {{L"LIESMICH.txt", "Erste Datei\r\n"},
                       {L"Daten\\Messwerte.csv", measurements(20000)},
                       {L"Daten\\Vorlagen\\Bericht.txt", "Dritte Datei\r\n"}};
    // The damaged copy must leave entry 0 readable and stop before entry 2, as the checks after
    // the first click require; an empty result means no damaged copy could be made.
    const std::string broken = damaged(tree, 1);
    if (!check(!broken.empty(), "a damaged copy of the archive was made")) return;
    const std::wstring dist = distribute(c.bin, L"dist-kaputt", broken);
    const std::wstring target = kWork + L"Kaputt";
    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    {
        Click& click = setup.click(btnUnCompress);
        checkErrorBox(c, setup, setup.waitForBox(), L"zlib returned: data error.",
                      L"error-damaged-archive.png");
        check(click.waitDone(), "the command has returned");
    }
    // A failed install leaves what was unpacked before the damage: only tree[0], with nothing from
    // after it.
    checkTree(target, {tree[0]}, "the entry before the damage");
    check(!exists(target + L"\\Daten\\Vorlagen\\Bericht.txt"), "the entry after it was not read");

    // The archive is rewritten whole, and LIESMICH.txt is changed on disk, so that checkTree can
    // only pass if the second install wrote the first entry again.
    writeFile(dist + L"XVT_SETUP.inst", archiveOf(tree));
    writeFile(target + L"\\LIESMICH.txt", "verändert");
    // The same window takes a second click, which works only because the error left it open.
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    checkTree(target, tree, "the second click installed everything, the first entry again");
    // Cancel answers the confirmation without starting the product.
    answer(setup, box, Answer::ClickCancel);
    setup.ended();
}

void folderOfAnotherUser(const Context& c) {
    section("an installation folder that another user owns is refused");
    const std::wstring target = L"C:\\e2e-fremd";
    // The folder has to be prepared outside the driver; the test is skipped when its security
    // cannot be read or when it belongs to the current user.
    const FolderSecurity before = readSecurity(target, c.user);
    if (!before.read || before.ownerIsUser) {
        note("skipped: no folder of another user was prepared (run-window-tests.sh as root)");
        return;
    }
    note("the folder belongs to " + utf8(before.owner));
    const std::wstring dist = distribute(c.bin, L"dist-fremd", archiveOf(smallTree(c)));
    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    {
        Click& click = setup.click(btnUnCompress);
        const std::wstring want = L"Der Installationsordner \"" + target + L"\" gehört dem " +
                                  L"Benutzer " + before.owner +
                                  L". In den Ordner eines anderen Benutzers wird nicht "
                                  L"installiert.";
        checkErrorBox(c, setup, setup.waitForBox(), want, L"error-foreign-folder.png");
        check(click.waitDone(), "the command has returned");
    }
    // The folder already exists, so these two files are checked rather than the folder.
    check(!exists(target + L"\\LIESMICH.txt") && !exists(target + L"\\" + kProgram),
          "nothing was unpacked there");
    PostMessageW(setup.form(), WM_CLOSE, 0, 0);
    setup.ended();
}

namespace {

// A size as setup.exe's messages give it: "512 Bytes", "1,5 KB", "12,0 MB".
std::wstring sizeText(std::uint64_t bytes) {
    // Below 1024 the exact count is given, with no fraction.
    if (bytes < 1024) return std::to_wstring(bytes) + L" Bytes";
    const wchar_t* const units[] = {L"KB", L"MB", L"GB", L"TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Each step divides by 1024, and the loop stops at TB. For example, 12582912 bytes gives 12288
    // KB and then 12.0 MB.
    for (; value >= 1024 && unit < 3; ++unit)
        value /= 1024;
    wchar_t text[32];
    swprintf(text, 32, L"%.1f %ls", value, units[unit]);
    std::wstring out = text;
    // swprintf writes a point for the fraction, and it is turned into a comma to match the German
    // messages, as in 1536 giving "1,5 KB".
    out[out.find(L'.')] = L',';
    return out;
}

// Installs into `target` and expects an error box with `message`; nothing may be made.
void expectRefusal(const Context& c, const std::wstring& name, const std::wstring& target,
                   const std::string& archive, const std::wstring& message,
                   const std::wstring& firstNewFolder, const wchar_t* picture) {
    const std::wstring dist = distribute(c.bin, L"dist-" + name, archive);
    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    {
        Click& click = setup.click(btnUnCompress);
        checkErrorBox(c, setup, setup.waitForBox(), message, picture);
        check(click.waitDone(), "the command has returned");
    }
    // firstNewFolder is the highest folder the install would create, so its absence shows that
    // nothing below it was made either.
    check(!exists(firstNewFolder), "no folder was made: " + utf8(firstNewFolder));
    PostMessageW(setup.form(), WM_CLOSE, 0, 0);
    setup.ended();
}

std::wstring lengthMessage(const std::wstring& path, size_t limit) {
    // The count is path.size(), the number of wchar_t units in the path.
    return L"Der Pfad \"" + path + L"\" ist zu lang (" + std::to_wstring(path.size()) +
           L" Zeichen, höchstens " + std::to_wstring(limit) +
           L" sind möglich). Bitte einen kürzeren Installationsordner wählen.";
}

// A folder name of `length` characters below `parent`, in steps of one folder per 40.
std::wstring deepFolder(const std::wstring& parent, size_t length) {
    std::wstring folder = parent;
    // Each step adds 38 characters ("\\", the 36-character name and one digit). The 41 keeps room
    // for a final "\\" and at least two x. For example, a parent of 10 characters and a length of
    // 60 gives one step to 48, then "\\" and 11 x, which makes 60. The length must be larger than
    // parent.size().
    while (folder.size() + 41 <= length)
        folder += L"\\Ordner-mit-einem-recht-langen-Namen-" + std::to_wstring(folder.size() % 10);
    folder += L"\\" + std::wstring(length - folder.size() - 1, L'x');
    return folder;
}

}  // namespace

// A path that the installer could not create, or the product not use, is refused before
// anything is made, naming the path; it is no hostile archive.
void pathTooLong(const Context& c) {
    const std::wstring root = kWork + L"Lang";
    const std::wstring longName =
        L"Daten\\Ein-Dateiname-der-mit-seinem-Ordner-die-Grenze-überschreitet.csv";
    const std::wstring folder349 = deepFolder(root, 349);
    const std::wstring folder240 = deepFolder(root, 240);
    struct Case {
        const char* title;
        std::wstring folder;
        Tree tree;
        std::wstring tooLong;
        size_t limit;
    };
    // 259 is MAX_PATH less its terminating null and is used for file paths; 247 is used for
    // folders. The first case fails on the installation folder itself, and the others fail on a
    // file path or an entry's folder below a folder that is allowed.
    const Case cases[] = {
        {"an installation folder of 349 characters", folder349, smallTree(c), folder349, 247},
        {"a folder of 240 characters, a file path of more than 259",
         folder240,
         {{L"LIESMICH.txt", "kurz\r\n"}, {longName, measurements(10)}},
         folder240 + L"\\" + longName,
         259},
        {"a folder of 240 characters, an entry's folder of more than 247",
         folder240,
         {{L"Daten\\Vorlagen\\Bericht.txt", "Bericht\r\n"}},
         folder240 + L"\\Daten\\Vorlagen",
         247},
    };
    for (const Case& k : cases) {
        section((std::string("too long a path: ") + k.title).c_str());
        expectRefusal(c, L"lang", k.folder, archiveOf(k.tree), lengthMessage(k.tooLong, k.limit),
                      root, &k == cases ? L"error-path-too-long.png" : nullptr);
    }
}

// The small drive that run-window-tests.sh maps (SMALL_DRIVE): an install that fits, the same
// again over it (replaced files give their room back), and one more beside it that does not fit.
void notEnoughSpace(const Context& c) {
    section("too little space on the target drive: refused before anything is written");
    const std::wstring drive = L"T:\\";
    ULARGE_INTEGER free{}, total{};
    if (!GetDiskFreeSpaceExW(drive.c_str(), &free, &total, nullptr) ||
        total.QuadPart > (64ull << 20)) {
        note("skipped: no small drive T: (run-window-tests.sh as root mounts one)");
        return;
    }
    // Folders left from earlier runs are removed before the free space is read again, so the sizes
    // start from an empty drive.
    removeTree(drive + L"Produkt");
    removeTree(drive + L"Daneben");
    GetDiskFreeSpaceExW(drive.c_str(), &free, &total, nullptr);
    note("drive T: has " + utf8(sizeText(free.QuadPart)) + " free of " +
         utf8(sizeText(total.QuadPart)));
    // Two thirds of the room, in files that do not compress.
    Tree tree = smallTree(c);
    // Two incompressible files, each a third of the free space, plus the small tree: one install
    // fits, and a second one beside it cannot.
    const size_t part = static_cast<size_t>(free.QuadPart / 3);
    tree.push_back({L"Daten\\Kurven-1.bin", noise(part, 21)});
    tree.push_back({L"Daten\\Kurven-2.bin", noise(part, 22)});
    // needed adds up the unpacked sizes, which is the figure the refusal is expected to report.
    std::uint64_t needed = 0;
    for (const TreeFile& f : tree)
        needed += f.data.size();
    const std::string archive = archiveOf(tree);
    const std::wstring dist = distribute(c.bin, L"dist-platz", archive);

    for (const char* round : {"fits", "fits again over itself"}) {
        Setup setup(dist + L"setup.exe", dist);
        if (!setup.open()) return;
        setup.setFolder(drive + L"Produkt");
        setup.click(btnUnCompress);
        const HWND box = setup.waitForBox();
        // Anything other than "Bestätigen" is checked as an error box with an empty message and no
        // picture, so the box that appeared is recorded.
        if (!check(box != nullptr && text(box) == L"Bestätigen",
                   std::string("the product ") + round + ": the confirmation box")) {
            if (box) checkErrorBox(c, setup, box, L"", nullptr);
            return;
        }
        answer(setup, box, Answer::ClickCancel);
        setup.ended();
    }
    checkTree(drive + L"Produkt", tree, "installed on T:");

    // The free space is read again after the install, because the refusal reports what is free
    // now.
    GetDiskFreeSpaceExW(drive.c_str(), &free, &total, nullptr);
    const std::wstring beside = drive + L"Daneben";
    expectRefusal(c, L"platz", beside, archive,
                  L"Im Installationsordner \"" + beside +
                      L"\" ist nicht genug Platz frei: benötigt werden " + sizeText(needed) +
                      L", frei sind " + sizeText(free.QuadPart) + L".",
                  beside, L"error-not-enough-space.png");
    // The product folder fills most of the small drive, so it is removed after the test.
    removeTree(drive + L"Produkt");
}

}  // namespace driver
