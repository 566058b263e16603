// setup.exe as a file that people download and run: it takes no library from its own folder,
// and what the user presses while it unpacks is not taken as the answer to the box after it.
#include "Scenarios.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "platform/WinHandles.h"

namespace driver {

namespace {

std::wstring lowerCase(std::wstring text) {
    for (wchar_t& ch : text)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return text;
}

// The libraries that Windows only ever loads from the system folder (its KnownDLLs), with
// ntdll and kernelbase, which come before any of them.
const std::set<std::wstring> kKnownLibraries = {
    L"advapi32.dll", L"clbcatalog.dll", L"combase.dll",   L"comdlg32.dll", L"coml2.dll",
    L"gdi32.dll",    L"gdiplus.dll",    L"imagehlp.dll",  L"imm32.dll",    L"kernel32.dll",
    L"msctf.dll",    L"msvcrt.dll",     L"normaliz.dll",  L"nsi.dll",      L"ole32.dll",
    L"oleaut32.dll", L"psapi.dll",      L"rpcrt4.dll",    L"sechost.dll",  L"setupapi.dll",
    L"shcore.dll",   L"shell32.dll",    L"shlwapi.dll",   L"user32.dll",   L"wldap32.dll",
    L"ws2_32.dll",   L"ntdll.dll",      L"kernelbase.dll"};

std::uint32_t readU32(const std::string& data, size_t at) {
    if (at + 4 > data.size()) return 0;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}

// The names of the libraries that a PE file imports (its import table), in lower case.
std::set<std::wstring> importsOf(const std::wstring& path) {
    std::set<std::wstring> names;
    const auto file = readFile(path);
    if (!file || file->size() < 0x40) return names;
    const std::string& pe = *file;
    const size_t headers = readU32(pe, 0x3C);
    const size_t optional = headers + 24;
    const size_t sectionCount = readU32(pe, headers + 4) & 0xFFFF;
    const size_t optionalSize = readU32(pe, headers + 20) & 0xFFFF;
    const bool pe32plus = (readU32(pe, optional) & 0xFFFF) == 0x20B;
    const std::uint32_t importRva = readU32(pe, optional + (pe32plus ? 120 : 104));
    const size_t sections = optional + optionalSize;
    // A virtual address to its place in the file, through the section that holds it.
    const auto offset = [&](std::uint32_t rva) -> size_t {
        for (size_t i = 0; i < sectionCount; ++i) {
            const size_t at = sections + i * 40;
            const std::uint32_t virtualAddress = readU32(pe, at + 12);
            const std::uint32_t size = std::max(readU32(pe, at + 8), readU32(pe, at + 16));
            if (rva >= virtualAddress && rva < virtualAddress + size)
                return rva - virtualAddress + readU32(pe, at + 20);
        }
        return 0;
    };
    for (size_t at = offset(importRva); at && at + 20 <= pe.size(); at += 20) {
        const std::uint32_t nameRva = readU32(pe, at + 12);
        if (nameRva == 0) break;
        const size_t name = offset(nameRva);
        if (!name) break;
        const std::string ascii = pe.substr(name, pe.find('\0', name) - name);
        names.insert(lowerCase(std::wstring(ascii.begin(), ascii.end())));
    }
    return names;
}

// The known libraries and all that they import, as the system folder's copies say: Windows
// loads these from the system folder alone, as part of loading a known library. Under Wine
// they include what its own libraries import (user32 imports version.dll, comdlg32
// winspool.drv, which imports compstui.dll), loaded before any code of setup.exe runs.
std::set<std::wstring> systemOnlyLibraries() {
    std::set<std::wstring> all = kKnownLibraries;
    std::vector<std::wstring> open(all.begin(), all.end());
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    while (!open.empty()) {
        const std::wstring name = open.back();
        open.pop_back();
        for (const std::wstring& imported : importsOf(std::wstring(system) + L"\\" + name))
            if (all.insert(imported).second) open.push_back(imported);
    }
    return all;
}

// The libraries loaded into a running program, by file name in lower case, without the
// program itself and without drivers (.drv, .sys).
std::set<std::wstring> loadedLibraries(const Program& program) {
    std::set<std::wstring> names;
    const platform::UniqueKernelHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, program.process()));
    if (!process) return names;
    HMODULE modules[512];
    DWORD size = 0;
    if (K32EnumProcessModules(process.get(), modules, sizeof(modules), &size)) {
        for (DWORD i = 1; i < std::min<DWORD>(size / sizeof(HMODULE), 512); ++i) {
            wchar_t name[MAX_PATH] = L"";
            if (!K32GetModuleBaseNameW(process.get(), modules[i], name, MAX_PATH)) continue;
            const std::wstring lower = lowerCase(name);
            if (lower.size() > 4 && lower.substr(lower.size() - 4) == L".dll") names.insert(lower);
        }
    }
    return names;
}

// Opens the folder dialog and cancels it, installs, and answers the box with "Abbrechen": the
// ways through setup.exe that load libraries. The libraries it had loaded by then.
std::set<std::wstring> installAndLook(Setup& setup, const std::wstring& target) {
    if (!setup.open()) return {};
    {
        Click& click = setup.click(btnDestFolder);
        const HWND dialog = waitForTopWindow(setup.program().process(), L"#32770");
        if (check(dialog != nullptr, "the folder dialog opens")) {
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            check(click.waitDone(), "cancelled");
        }
    }
    setup.setFolder(target);
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return {};
    const std::set<std::wstring> loaded = loadedLibraries(setup.program());
    answer(setup, box, Answer::ClickCancel);
    setup.ended();
    return loaded;
}

std::wstring environmentVariable(const wchar_t* name) {
    wchar_t value[4096] = L"";
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length < 4096 ? std::wstring(value, length) : std::wstring();
}

// Sets an environment variable of the driver, and so of the programs it starts, for a scope.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value)
        : name_(name), old_(environmentVariable(name)) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_, old_.empty() ? nullptr : old_.c_str()); }

  private:
    const wchar_t* name_;
    std::wstring old_;
};

void press(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (const WORD key : keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        inputs.push_back(down);
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(up);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace

void plantedLibraries(const Context& c) {
    section("a library planted beside setup.exe under the name of one that it uses is not loaded");
    const Tree tree = smallTree(c);
    std::set<std::wstring> loaded;
    {
        const std::wstring dist = distribute(c.bin, L"dist-dll-probe", archiveOf(tree));
        Setup setup(dist + L"setup.exe", dist);
        loaded = installAndLook(setup, kWork + L"DllProbe");
    }
    if (!check(!loaded.empty(), "the libraries that setup.exe loads were listed")) return;
    // What it loads, less what comes with the known libraries; and what it imports itself,
    // less the known libraries (the common controls among them are bound by the manifest).
    std::set<std::wstring> names;
    const std::set<std::wstring> systemOnly = systemOnlyLibraries();
    for (const std::wstring& name : loaded)
        if (!systemOnly.count(name)) names.insert(name);
    for (const std::wstring& name : importsOf(c.bin + L"setup.exe"))
        if (!kKnownLibraries.count(name)) names.insert(name);
    std::wstring planted, overrides;
    const std::wstring dist = distribute(c.bin, L"dist-dll", archiveOf(tree));
    for (const std::wstring& name : names) {
        CopyFileW((c.bin + L"planted_library.dll").c_str(), (dist + name).c_str(), FALSE);
        planted += L" " + name;
        overrides += (overrides.empty() ? L"" : L",") + name.substr(0, name.size() - 4);
    }
    if (!check(!overrides.empty(), "planted beside it:" + utf8(planted))) return;
    // Wine prefers its own copy of a system library; this makes it take a copy found on the
    // search path first, as Windows does for a library that is not a known system one.
    const std::wstring inherited = environmentVariable(L"WINEDLLOVERRIDES");
    const ScopedEnvironment wineOverrides(
        L"WINEDLLOVERRIDES", (inherited.empty() ? L"" : inherited + L";") + overrides + L"=n,b");
    {
        Setup setup(dist + L"setup.exe", dist);
        installAndLook(setup, kWork + L"Dll");
    }
    checkTree(kWork + L"Dll", tree, "installed with the planted libraries beside it");
    std::string taken;
    for (const std::wstring& name : names)
        if (exists(dist + name + L".loaded")) taken += " " + utf8(name);
    check(taken.empty(), "no planted library was loaded" + (taken.empty() ? "" : ":" + taken));
}

void inputDuringUnpacking(const Context& c) {
    section("keys pressed while unpacking do not answer the box that follows");
    removeInstallTraces();
    // Files that compress to almost nothing but take a while to write.
    Tree tree = smallTree(c);
    for (int i = 0; i < 4; ++i)
        tree.push_back(
            {L"Daten\\Block" + std::to_wstring(i) + L".dat", std::string(24 << 20, '\0')});
    const std::wstring dist = distribute(c.bin, L"dist-tasten", archiveOf(tree));
    const std::wstring target = kWork + L"Tasten";
    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    SetForegroundWindow(setup.form());
    waitFor([&] { return GetForegroundWindow() == setup.form(); }, 3000);

    const BarWatcher watcher(setup.control(pbProgress));
    Click& click = setup.click(btnUnCompress);
    const bool busy = waitFor([&] { return watcher.fill() > 0 || click.done(); }, 30000) &&
                      !click.done() && setup.waitForBox(0) == nullptr;
    // Enter would answer "&Ja" and start the product, Escape and Alt+F4 "Abbrechen".
    press({VK_RETURN});
    press({VK_ESCAPE});
    press({VK_MENU, VK_F4});
    if (!check(busy && !click.done(), "Enter, Escape and Alt+F4 pressed while it unpacked"))
        note("unpacking was over before the keys: make the archive bigger");
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    Sleep(1500);  // time enough for keys that were kept to reach the box
    check(IsWindow(box) && IsWindowVisible(box) && setup.program().running(),
          "the box is still open, waiting for an answer");
    check(!exists(target + L"\\SOLVAMIRENT_P.started"), "nothing was started");
    checkTree(target, tree, "installed");
    answer(setup, box, Answer::ClickCancel);
    setup.ended();
    removeTree(target);  // 96 MB that nobody needs
}

}  // namespace driver
