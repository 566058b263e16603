// The hidden packaging commands: the driver shows their controls, packs with both buttons,
// compares with instarc and installs what was packed.
#include "Scenarios.h"

#include <windows.h>

#include <set>
#include <string>

#include "platform/WinHandles.h"

namespace driver {

namespace {

void reveal(Setup& setup) {
    for (int id : {btnCompress, Label1, edSrcFolder, Label3, edFilename, lblFilename, btnSrc,
                   btnDestFile, BitBtn1, Button1})
        ShowWindow(setup.control(id), SW_SHOWNA);
    // Tall enough for the rows below the window's designed bottom edge.
    RECT window, client;
    GetWindowRect(setup.form(), &window);
    GetClientRect(setup.form(), &client);
    SetWindowPos(setup.form(), nullptr, 0, 0, window.right - window.left,
                 window.bottom - window.top + (262 - client.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The file label is designed under btnCompress and keeps its distance to the bottom edge; for
// a picture it goes beside Button1, where it can be read (until its caption changes again).
void moveLabelIntoView(Setup& setup) {
    SetWindowPos(setup.control(lblFilename), nullptr, 240, 134, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    waitUntilIdle(setup.form());
}

// Runs one packing button; true when it came back without an error box.
bool pack(Setup& setup, int button) {
    Click& click = setup.click(button);
    waitFor([&] { return click.done() || setup.waitForBox(0) != nullptr; }, 60000);
    return check(click.done() && setup.waitForBox(0) == nullptr,
                 std::string(button == btnCompress ? "btnCompress" : "Button1") +
                     " packed without an error");
}

}  // namespace

void packaging(const Context& c) {
    section("packaging: hidden controls shown, both buttons, instarc, skipped file, folders");
    const std::wstring source = kWork + L"Quelle";
    const Tree tree = smallTree(c);
    writeTree(source, tree);
    writeFile(source + L"\\Daten\\leer.txt", "");  // files of 0 bytes are not stored
    makeFolders(source + L"\\Leer\\Ordner");       // nor are empty folders
    writeFile(source + L"\\Daten\\offen.log", "wird gerade geschrieben");
    // Held open for writing, as a program that writes its log would: packing leaves it out.
    const platform::UniqueKernelHandle held(platform::adoptFileHandle(
        CreateFileW((source + L"\\Daten\\offen.log").c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)));
    check(static_cast<bool>(held), "the driver holds Daten\\offen.log open for writing");

    const std::wstring dist = distribute(c.bin, L"dist-packen", std::nullopt);
    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    reveal(setup);
    const HWND sourceField = setup.control(edSrcFolder), archiveField = setup.control(edFilename);
    const std::wstring archiveA = kWork + L"Pakete\\neu\\tief\\A.inst";
    setText(sourceField, source);
    setText(archiveField, archiveA);
    check(setup.enabled(btnCompress), "btnCompress enabled: the source folder exists");
    check(!exists(kWork + L"Pakete"), "the archive's folder chain does not exist yet");

    if (pack(setup, btnCompress)) {
        checkText(text(setup.control(lblFilename)), L"Ready", "the label says \"Ready\"");
        check(barPosition(setup.control(pbProgress)) == 0, "the bar is back at 0");
        moveLabelIntoView(setup);
        screenshot(c.shots, setup.form(), L"packaging-controls.png");
    }
    const auto a = readFile(archiveA);
    check(a.has_value(), "the folder chain was made and the archive written");

    const std::wstring archiveB = kWork + L"Pakete\\B.inst";
    setText(archiveField, archiveB);
    pack(setup, Button1);
    const auto b = readFile(archiveB);
    check(a && b && *a == *b, "both buttons write byte-identical archives");

    const std::wstring archiveC = kWork + L"Pakete\\C.inst";
    // As the window packs: the held file skipped, not refused; the folder's own listing order.
    Program instarc(c.bin + L"instarc.exe",
                    L"pack -q --lenient --fs-order \"" + source + L"\" \"" + archiveC + L"\"");
    check(instarc.waitForExit(60000) == 0, "instarc pack ran");
    const auto fromTool = readFile(archiveC);
    check(a && fromTool && *a == *fromTool, "identical to what instarc pack makes of the folder");

    const auto entries = a ? readArchive(*a) : std::nullopt;
    if (check(entries.has_value(), "the archive reads back")) {
        std::set<std::wstring> got, want;
        for (const TreeFile& e : *entries)
            got.insert(e.path);
        for (const TreeFile& f : tree)
            want.insert(f.path);
        std::string list;
        for (const auto& p : got)
            list += " " + utf8(p);
        check(got == want, "entries of all levels, no empty file, no held file:" + list);
        bool same = true;
        for (const TreeFile& e : *entries)
            for (const TreeFile& f : tree)
                if (e.path == f.path) same = same && e.data == f.data;
        check(same, "each entry holds its file's bytes");
    }

    // The rule and the error for an archive name without a folder.
    for (const wchar_t* name : {L"", L"nur-ein-name.inst"}) {
        setText(archiveField, name);
        check(setup.enabled(btnCompress) == (*name != L'\0') && setup.enabled(Button1),
              std::string("archive field \"") + utf8(name) + "\": btnCompress " +
                  (*name ? "enabled" : "disabled") + ", Button1 enabled");
        Click& click = setup.click(Button1);
        const HWND box = setup.waitForBox();
        if (!check(box != nullptr, "Button1 fails with an error box")) continue;
        const MessageBoxParts parts = messageBoxParts(box);
        checkText(parts.message, L"Verzeichnis kann nicht erstellt werden.", "message");
        checkText(parts.caption, titleFor(setup.exe()), "caption");
        if (*name == L'\0') screenshot(c.shots, box, L"error-no-archive-folder.png", 40);
        PostMessageW(parts.buttons.front(), BM_CLICK, 0, 0);
        check(click.waitDone(), "the box closes, the command has returned");
    }
    checkText(text(setup.control(lblFilename)), L"Ready", "the label is untouched");

    // Cancelling either dialog changes nothing.
    setText(archiveField, archiveA);
    for (const int button : {btnSrc, btnDestFile}) {
        const bool before = setup.enabled(btnCompress);
        Click& click = setup.click(button);
        const HWND dialog = waitForTopWindow(setup.program().process(), L"#32770");
        if (!check(dialog != nullptr,
                   button == btnSrc ? "the folder dialog opens" : "the save dialog opens"))
            continue;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        check(click.waitDone(), "cancelled");
        check(text(sourceField) == source && text(archiveField) == archiveA &&
                  setup.enabled(btnCompress) == before,
              "both fields and btnCompress as before");
    }

    // What was packed installs.
    const std::wstring target = kWork + L"Gepackt";
    setup.setFolder(target);
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    checkTree(target, tree, "the packed archive installed");
    check(!exists(target + L"\\Daten\\offen.log") && !exists(target + L"\\Leer"),
          "without the held file and the empty folders");
    answer(setup, box, Answer::ClickCancel);
    setup.ended();
}

}  // namespace driver
