// The end-to-end driver of the installer: it copies setup.exe beside test archives, starts it,
// works its window from outside as a user would (text, clicks, keys, the boxes' buttons) and
// checks what lands on disk: the installed files, the shortcuts, the installation folder's
// owner and access list, the started product, and the archives that the hidden packaging
// commands write. Run it inside Wine's own desktop (run-window-tests.sh).
//
//   setup_install_driver <folder for screenshots and result.txt>          the tests
//   setup_install_driver <folder for screenshots and result.txt> --demo   the tour: setup.exe as
//       built, with the demo archive beside it, through the whole install, a screenshot a step
//
// Everything the tests write lies below C:\e2e, which is made afresh on every run; shortcuts go
// where the prefix's registry says (the prefix's own HOME for the Desktop).

#include <windows.h>
#include <aclapi.h>
#include <commctrl.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DriverSupport.h"
#include "platform/SystemError.h"
#include "platform/WinHandles.h"

namespace {

using namespace driver;

const std::wstring kWork = L"C:\\e2e\\";
const std::wstring kProgram = L"SOLVAMIRENT_P.EXE";
const std::wstring kConfirmation =
    L"Installation ist abgeschlossen!\r Soll die Anwendung jetzt geöffnet werden?";

// --- Files -----------------------------------------------------------------------------------

std::optional<std::string> readFile(const std::wstring& path) {
    const platform::UniqueKernelHandle file(platform::adoptFileHandle(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr)));
    if (!file) return std::nullopt;
    std::string data;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        data.append(buffer, got);
    return data;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void makeFolders(const std::wstring& folder) {
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

bool writeFile(const std::wstring& path, const std::string& data) {
    makeFolders(folderOf(path));
    const platform::UniqueKernelHandle file(platform::adoptFileHandle(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
    DWORD written = 0;
    return file &&
           WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
           written == data.size();
}

void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW item;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &item);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = item.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &item));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

std::wstring systemText(DWORD error) {
    return rtl::wide(platform::systemErrorText(error));
}

// The error box's rule: a full stop unless the text ends in a character of code 46 or below.
std::wstring withFullStop(const std::wstring& message) {
    return !message.empty() && message.back() <= L'.' ? message : message + L".";
}

// --- Test data -------------------------------------------------------------------------------

// Bytes that do not compress, the same on every run.
std::string noise(size_t size, std::uint32_t seed) {
    std::string data(size, '\0');
    for (char& c : data) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return data;
}

std::string measurements(int lines) {
    std::string text = "Zeit;Temperatur;Druck\r\n";
    for (int i = 0; i < lines; ++i)
        text += std::to_string(i) + ";" + std::to_string(20 + i % 7) + "," +
                std::to_string(i % 10) + ";" + std::to_string(1000 + i % 31) + "\r\n";
    return text;
}

// One file of a test tree: its path below the tree's folder ("Daten\a.txt") and its bytes.
struct TreeFile {
    std::wstring path;
    std::string data;
};
using Tree = std::vector<TreeFile>;

void writeTree(const std::wstring& root, const Tree& tree) {
    for (const TreeFile& f : tree)
        writeFile(root + L"\\" + f.path, f.data);
}

// True when every file of the tree lies below `root` with exactly its bytes.
bool checkTree(const std::wstring& root, const Tree& tree, const std::string& what) {
    std::string wrong;
    for (const TreeFile& f : tree) {
        const auto got = readFile(root + L"\\" + f.path);
        if (!got)
            wrong += " " + utf8(f.path) + " (missing)";
        else if (*got != f.data)
            wrong += " " + utf8(f.path) + " (" + std::to_string(got->size()) + " bytes, not " +
                     std::to_string(f.data.size()) + ")";
    }
    return check(wrong.empty(), what + ": " + std::to_string(tree.size()) + " files byte for byte" +
                                    (wrong.empty() ? "" : ";" + wrong));
}

// --- Archives --------------------------------------------------------------------------------

std::string ansi(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring fromAnsi(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string deflated(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
              Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

void putLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// One archive entry: folder field, name field, the two sizes, the zlib stream. The original
// size is the data's unless given (an entry may claim a size that it does not hold).
std::string entryBytes(const TreeFile& file, std::optional<std::uint32_t> originalSize = {}) {
    const size_t cut = file.path.find_last_of(L'\\');
    const std::string folder = cut == std::wstring::npos ? "" : ansi(file.path.substr(0, cut + 1));
    const std::string name = ansi(file.path.substr(cut == std::wstring::npos ? 0 : cut + 1));
    const std::string stream = deflated(file.data);
    std::string out;
    out.push_back(static_cast<char>(folder.size()));
    out += folder;
    out.push_back(static_cast<char>(name.size()));
    out += name;
    putLittleEndian(out, originalSize.value_or(static_cast<std::uint32_t>(file.data.size())));
    putLittleEndian(out, static_cast<std::uint32_t>(stream.size()));
    return out + stream;
}

std::string archiveOf(const Tree& tree) {
    std::string archive;
    for (const TreeFile& f : tree)
        archive += entryBytes(f);
    return archive;
}

// The entries of an archive, each with its inflated data; nothing when it is malformed.
std::optional<Tree> readArchive(const std::string& archive) {
    Tree entries;
    size_t at = 0;
    const auto take = [&](size_t n) -> std::optional<std::string> {
        if (archive.size() - at < n) return std::nullopt;
        at += n;
        return archive.substr(at - n, n);
    };
    const auto size32 = [](const std::string& b) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(b[i]);
        return v;
    };
    while (at < archive.size()) {
        const auto folderLength = take(1);
        const auto folder =
            folderLength ? take(static_cast<unsigned char>((*folderLength)[0])) : std::nullopt;
        const auto nameLength = folder ? take(1) : std::nullopt;
        const auto name =
            nameLength ? take(static_cast<unsigned char>((*nameLength)[0])) : std::nullopt;
        const auto original = name ? take(4) : std::nullopt;
        const auto compressed = original ? take(4) : std::nullopt;
        const auto stream = compressed ? take(size32(*compressed)) : std::nullopt;
        if (!stream) return std::nullopt;
        std::string data(size32(*original), '\0');
        uLongf size = static_cast<uLongf>(data.size());
        if (!stream->empty() && uncompress(reinterpret_cast<Bytef*>(data.data()), &size,
                                           reinterpret_cast<const Bytef*>(stream->data()),
                                           static_cast<uLong>(stream->size())) != Z_OK)
            return std::nullopt;
        data.resize(size);
        entries.push_back({fromAnsi(*folder) + fromAnsi(*name), data});
    }
    return entries;
}

// The archive with one byte of the given entry's stream changed, such that inflating it fails
// with a data error (checked here with zlib itself).
std::string damaged(const Tree& tree, size_t entry) {
    std::string before;
    for (size_t i = 0; i < entry; ++i)
        before += entryBytes(tree[i]);
    std::string after;
    for (size_t i = entry + 1; i < tree.size(); ++i)
        after += entryBytes(tree[i]);
    const std::string good = entryBytes(tree[entry]);
    const std::string stream = deflated(tree[entry].data);
    const size_t streamStart = good.size() - stream.size();
    for (size_t offset = stream.size() / 2; offset + 4 < stream.size(); ++offset) {
        std::string broken = stream;
        broken[offset] = static_cast<char>(broken[offset] ^ 0x5A);
        std::string out(tree[entry].data.size() + 1, '\0');
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(broken.data()),
                       static_cast<uLong>(broken.size())) == Z_DATA_ERROR)
            return before + good.substr(0, streamStart) + broken + after;
    }
    return {};
}

// --- Shortcuts, registry, security -------------------------------------------------------------

template <class I>
struct ComRef {
    I* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
};

struct Link {
    bool exists = false;
    std::wstring target, workingFolder, description;
};

// A shortcut file read back through the shell's own link object.
Link readLink(const std::wstring& path) {
    Link link;
    link.exists = exists(path);
    if (!link.exists) return link;
    ComRef<IShellLinkW> shellLink;
    ComRef<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink.p))) ||
        FAILED(shellLink.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) ||
        FAILED(file.p->Load(path.c_str(), STGM_READ)))
        return link;
    wchar_t buffer[1024] = L"";
    if (SUCCEEDED(shellLink.p->GetPath(buffer, 1024, nullptr, SLGP_RAWPATH))) link.target = buffer;
    buffer[0] = L'\0';
    if (SUCCEEDED(shellLink.p->GetWorkingDirectory(buffer, 1024))) link.workingFolder = buffer;
    buffer[0] = L'\0';
    if (SUCCEEDED(shellLink.p->GetDescription(buffer, 1024))) link.description = buffer;
    return link;
}

std::wstring shellFolder(const wchar_t* name) {
    wchar_t value[MAX_PATH] = L"";
    DWORD size = sizeof(value);
    RegGetValueW(HKEY_CURRENT_USER,
                 L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name,
                 RRF_RT_REG_SZ, nullptr, value, &size);
    return value;
}

const wchar_t kMapGroups[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups";

// Records a Quick Launch folder in the registry, as older systems did, or removes the record.
void recordQuickLaunch(const std::wstring& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kMapGroups, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    if (folder.empty()) {
        RegDeleteValueW(key, L"Quick Launch");
    } else {
        makeFolders(folder);
        RegSetValueExW(key, L"Quick Launch", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

std::wstring quickLaunchFolder() {
    return shellFolder(L"AppData") + L"\\Microsoft\\Internet Explorer\\Quick Launch";
}

struct Place {
    const char* name;
    std::wstring folder;
};

std::vector<Place> shortcutPlaces() {
    return {{"Quick Launch", quickLaunchFolder()},
            {"Desktop", shellFolder(L"Desktop")},
            {"Programs", shellFolder(L"Programs")}};
}

void removeShortcuts() {
    for (const Place& place : shortcutPlaces())
        DeleteFileW((place.folder + L"\\SOLVAMIRENT_P.lnk").c_str());
}

// The three shortcuts to `target`: present where expected (Quick Launch only when recorded),
// each with the target, its folder as working folder and the description.
void checkShortcuts(const std::wstring& target, bool made, bool quickLaunchRecorded) {
    for (const Place& place : shortcutPlaces()) {
        const std::wstring path = place.folder + L"\\SOLVAMIRENT_P.lnk";
        const bool expected =
            made && (std::string(place.name) != "Quick Launch" || quickLaunchRecorded);
        const Link link = readLink(path);
        if (!check(link.exists == expected, std::string(place.name) + ": " +
                                                (expected ? "shortcut " : "no shortcut ") +
                                                utf8(path)))
            continue;
        if (!expected) continue;
        checkText(link.target, target, std::string("  its target"));
        checkText(link.workingFolder, folderOf(target), "  its working folder");
        checkText(link.description, L"SolvaMirent(P)", "  its description");
    }
}

struct Sid {
    std::vector<BYTE> bytes;
    PSID get() const { return const_cast<BYTE*>(bytes.data()); }
};

Sid currentUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    const platform::UniqueKernelHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* raw = static_cast<const BYTE*>(sid);
    return {std::vector<BYTE>(raw, raw + GetLengthSid(sid))};
}

std::wstring accountName(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(sid, &text);
        const std::wstring result = text ? text : L"?";
        LocalFree(text);
        return result;
    }
    return domainSize ? std::wstring(domain) + L"\\" + name : std::wstring(name);
}

// What the system reports for a folder: its owner, who besides the user, the administrators
// and the system may write there (create, delete, change permissions), and who else has an
// entry at all.
struct FolderSecurity {
    bool read = false;
    bool ownerIsUser = false;
    std::wstring owner;
    std::vector<std::wstring> otherWriters;
    std::vector<std::wstring> others;
    std::wstring sddl;
};

FolderSecurity readSecurity(const std::wstring& path, const Sid& user) {
    FolderSecurity s;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return s;
    s.read = true;
    s.ownerIsUser = owner && EqualSid(owner, user.get());
    s.owner = owner ? accountName(owner) : L"?";
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
        nullptr);
    s.sddl = text ? text : L"";
    LocalFree(text);
    const ACCESS_MASK write = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                              FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                              WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    ACL_SIZE_INFORMATION size{};
    if (!dacl) s.otherWriters.push_back(L"everybody (no access list)");
    if (dacl) GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation);
    for (DWORD i = 0; dacl && i < size.AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        GetAce(dacl, i, reinterpret_cast<void**>(&ace));
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const PSID sid = &ace->SidStart;
        if (EqualSid(sid, user.get()) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
            IsWellKnownSid(sid, WinLocalSystemSid))
            continue;
        s.others.push_back(accountName(sid));
        if (ace->Mask & write) s.otherWriters.push_back(accountName(sid));
    }
    LocalFree(descriptor);
    return s;
}

std::string listed(const std::vector<std::wstring>& names) {
    std::string list;
    for (const auto& n : names)
        list += " " + utf8(n);
    return list.empty() ? list : ":" + list;
}

// The owner is the user and nobody else may write there. A folder that the installer made has
// no entry for anybody else at all; one that it found and closed may keep a reading entry for
// everybody under Wine, which passes the entries of the folder above into a protected list.
void checkOnlyTheUserWrites(const std::wstring& folder, const Sid& user, bool madeByInstaller) {
    const FolderSecurity s = readSecurity(folder, user);
    if (!check(s.read, "access list of " + utf8(folder) + " read back")) return;
    note("as read back: " + utf8(s.sddl));
    check(s.ownerIsUser, "owner is the current user: " + utf8(s.owner));
    check(s.otherWriters.empty(), "nobody else may write there" + listed(s.otherWriters));
    if (madeByInstaller) check(s.others.empty(), "nobody else has an entry" + listed(s.others));
}

// --- The installer, run ------------------------------------------------------------------------

// A click sent from a thread of its own: that thread waits inside SendMessage until the click
// handler has returned, which tells when a command is done, while the driver's main thread is
// free to look at the screen and answer boxes.
class Click {
  public:
    explicit Click(HWND button)
        : thread_([this, button] {
              DWORD_PTR ignored = 0;
              SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 120000, &ignored);
              done_ = true;
          }) {}
    Click(const Click&) = delete;
    Click& operator=(const Click&) = delete;
    ~Click() { thread_.join(); }
    bool done() const { return done_; }
    bool waitDone(DWORD timeoutMs = 60000) {
        return waitFor([&] { return done_.load(); }, timeoutMs);
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class Setup {
  public:
    Setup(const std::wstring& exe, const std::wstring& folder)
        : exe_(exe), folder_(folder), program_(exe, L"", folder) {}
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    // Clicks a button of the window; the click is done when its handler has returned.
    Click& click(int id) {
        clicks_.push_back(std::make_unique<Click>(control(id)));
        return *clicks_.back();
    }

    // Waits for the window and its proposals.
    bool open() {
        if (!check(program_.started(), "start " + utf8(exe_))) return false;
        form_ = waitForTopWindow(program_.process(), L"TInstallerMainForm");
        if (!check(form_ != nullptr, "the main window appears")) return false;
        return check(
            waitFor([&] { return !text(control(edDestFolder)).empty() && enabled(btnUnCompress); }),
            "the window has made its proposals");
    }
    HWND form() const { return form_; }
    HWND control(int id) const { return GetDlgItem(form_, id); }
    bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }
    Program& program() { return program_; }
    const std::wstring& exe() const { return exe_; }
    const std::wstring& folder() const { return folder_; }

    void setFolder(const std::wstring& folder) { setText(control(edDestFolder), folder); }
    bool ticked() const { return SendMessageW(control(cb_1), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    HWND waitForBox(DWORD timeoutMs = 60000) {
        return waitForTopWindow(program_.process(), L"TMessageForm", timeoutMs);
    }
    bool ended() { return check(program_.waitForExit() == 0, "the program ends (exit code 0)"); }
    bool stillOpen() {
        return check(program_.running() && IsWindowVisible(form_) &&
                         waitFor([&] { return IsWindowEnabled(form_) != FALSE; }, 3000) &&
                         enabled(btnUnCompress),
                     "the program runs on, its window open and \"Installieren \" enabled");
    }

  private:
    std::wstring exe_, folder_;
    // Destroyed after the program below: a program that hangs is ended before its clicks are
    // waited for.
    std::vector<std::unique_ptr<Click>> clicks_;
    Program program_;
    HWND form_ = nullptr;
};

// Copies the program under test into a folder of its own, with an archive beside it or none.
std::wstring distribute(const std::wstring& bin, const std::wstring& name,
                        const std::optional<std::string>& archive,
                        const std::wstring& exeName = L"setup.exe") {
    const std::wstring folder = kWork + name + L"\\";
    makeFolders(folder);
    CopyFileW((bin + L"setup.exe").c_str(), (folder + exeName).c_str(), FALSE);
    if (archive) writeFile(folder + L"XVT_SETUP.inst", *archive);
    return folder;
}

enum class Answer { ClickYes, Enter, Escape, ClickCancel, CloseBox };

const char* describe(Answer a) {
    switch (a) {
        case Answer::ClickYes:
            return "a click on \"&Ja\"";
        case Answer::Enter:
            return "Enter";
        case Answer::Escape:
            return "Escape";
        case Answer::ClickCancel:
            return "a click on \"Abbrechen\"";
        case Answer::CloseBox:
            return "the box's close button";
    }
    return "";
}

// Clicks the box's button with that caption; a missing button is a failed check, not a
// message posted to nobody.
void clickButton(const MessageBoxParts& parts, const wchar_t* caption) {
    const HWND button = buttonWithText(parts, caption);
    if (check(button != nullptr, std::string("the box has a button ") +
                                     std::string(caption, caption + wcslen(caption))))
        PostMessageW(button, BM_CLICK, 0, 0);
}

void answer(Setup& setup, HWND box, Answer a) {
    const MessageBoxParts parts = messageBoxParts(box);
    HWND focus = focusOf(setup.program().thread());
    if (!focus) focus = box;
    switch (a) {
        case Answer::ClickYes:
            clickButton(parts, L"&Ja");
            break;
        case Answer::Enter:
            PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0);
            break;
        case Answer::Escape:
            PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0);
            break;
        case Answer::ClickCancel:
            clickButton(parts, L"Abbrechen");
            break;
        case Answer::CloseBox:
            PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
    }
}

// The confirmation box: its caption, text, icon, buttons and place.
bool checkConfirmation(Setup& setup, HWND box) {
    if (!check(box != nullptr, "a box appears")) return false;
    const MessageBoxParts parts = messageBoxParts(box);
    if (!checkText(parts.caption, L"Bestätigen", "caption")) return false;
    checkText(parts.message, kConfirmation, "the two-line question (a carriage return alone)");
    check(parts.icon, "an icon");
    check(parts.buttons.size() == 2 && text(parts.buttons[0]) == L"&Ja" &&
              text(parts.buttons[1]) == L"Abbrechen",
          "buttons \"&Ja\" and \"Abbrechen\", left to right");
    check(focusOf(setup.program().thread()) == buttonWithText(parts, L"&Ja"),
          "\"&Ja\" has the focus");
    check(centredOnScreen(box), "centred on the screen");
    check(!IsWindowEnabled(setup.form()), "the main window is disabled while the box is open");
    return true;
}

std::wstring marker(const std::wstring& folder) {
    return folder + L"\\SOLVAMIRENT_P.started";
}

// The product left its marker: started from `program`, in the installer's current folder.
void checkStarted(const std::wstring& folder, const std::wstring& setupFolder) {
    if (!check(waitFor([&] { return exists(marker(folder)); }, 15000),
               "the product was started (its marker file appeared)"))
        return;
    std::optional<std::string> content;
    waitFor(
        [&] {
            content = readFile(marker(folder));
            return content && content->find("working folder=") != std::string::npos;
        },
        3000);
    std::wstring workingFolder = setupFolder;
    if (workingFolder.size() > 3 && workingFolder.back() == L'\\') workingFolder.pop_back();
    const std::string want = "program=" + utf8(folder + L"\\" + kProgram) +
                             "\r\nworking folder=" + utf8(workingFolder) + "\r\n";
    check(content && *content == want,
          "it ran from the installation folder, in the installer's current folder: " +
              (content ? *content : std::string("(unreadable)")));
}

void checkNotStarted(const std::wstring& folder) {
    Sleep(1500);  // time enough for a product that was wrongly started to leave its marker
    check(!exists(marker(folder)), "the product was not started");
}

int barMax(HWND bar) {
    return static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
}
int barPosition(HWND bar) {
    return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
}

// The filled part of the progress bar as the screen shows it, in pixels along its middle row:
// the pixels that differ from the empty track's colour.
class BarWatcher {
  public:
    explicit BarWatcher(HWND bar) : bar_(bar) {
        const std::vector<COLORREF> row = readRow();
        track_ = row.empty() ? 0 : row[row.size() / 2];
    }
    int fill() const {
        const std::vector<COLORREF> row = readRow();
        int filled = 0;
        for (size_t x = 2; x + 2 < row.size(); ++x)
            filled += row[x] != track_;
        return filled;
    }
    int width() const { return static_cast<int>(readRow().size()) - 4; }

  private:
    std::vector<COLORREF> readRow() const {
        RECT r;
        GetWindowRect(bar_, &r);
        const int width = r.right - r.left;
        if (width <= 4) return {};
        const platform::WindowDc screen(nullptr);
        const platform::UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -1;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        const platform::UniqueBitmap row(
            CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!memory || !row || !bits) return {};
        const platform::SelectedObject selected(memory.get(), row.get());
        BitBlt(memory.get(), 0, 0, width, 1, screen.get(), r.left, (r.top + r.bottom) / 2, SRCCOPY);
        GdiFlush();
        const auto* pixels = static_cast<const COLORREF*>(bits);
        return std::vector<COLORREF>(pixels, pixels + width);
    }

    HWND bar_;
    COLORREF track_;
};

// --- The tests -------------------------------------------------------------------------------

struct Context {
    std::wstring bin;    // the build's programs, with a trailing "\"
    std::wstring shots;  // screenshots, with a trailing "\"
    std::string product;
    Sid user;
};

// The product and a few files in subfolders, with a name outside ASCII.
Tree smallTree(const Context& c) {
    return {
        {kProgram, c.product},
        {L"LIESMICH.txt", "SolvaMirent (P)\r\nTestinstallation.\r\n"},
        {L"Übersicht.txt", "Umlaute im Namen: \xC4\xD6\xDC\r\n"},
        {L"Daten\\Messwerte.csv", measurements(2000)},
        {L"Daten\\Vorlagen\\Bericht.txt", "Bericht\r\n=======\r\n"},
    };
}

void removeInstallTraces() {
    recordQuickLaunch(L"");
    removeShortcuts();
}

void installIntoNewFolder(const Context& c) {
    section("install into a new folder: progress, shortcuts, \"&Ja\" starts the product");
    removeInstallTraces();
    Tree tree = smallTree(c);
    // A large file in the middle, for the bar to be watched during it.
    tree.insert(tree.begin() + 3, {L"Bibliothek\\Kurven.bin", noise(1 << 20, 7)});
    const std::wstring dist = distribute(c.bin, L"dist-neu", archiveOf(tree));
    const std::wstring target = kWork + L"Programme\\SOLVAMIRENT_P";

    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    check(setup.ticked(), "the check box is ticked");
    screenshot(c.shots, setup.form(), L"install-1-window.png");

    const HWND bar = setup.control(pbProgress);
    const BarWatcher watcher(bar);
    const int width = watcher.width();
    std::set<int> partial;
    bool pictured = false;
    setup.click(btnUnCompress);
    HWND box = nullptr;
    const DWORD start = GetTickCount();
    while (!box && GetTickCount() - start < 120000) {
        const int fill = watcher.fill();
        if (fill > 0 && fill < width) partial.insert(fill);
        if (!pictured && fill > width / 3 && fill < width * 2 / 3) {
            screenshot(c.shots, setup.form(), L"install-2-progress.png");
            pictured = true;
        }
        const auto boxes = topWindows(setup.program().process(), L"TMessageForm");
        box = boxes.empty() ? nullptr : boxes.front();
        pumpMessages();
    }
    note("unpacking took " + std::to_string(GetTickCount() - start) + " ms");
    check(partial.size() >= 3, "the bar was seen moving: " + std::to_string(partial.size()) +
                                   " different partly filled states on screen");
    if (!checkConfirmation(setup, box)) return;
    screenshot(c.shots, box, L"install-3-confirmation.png", 40);
    checkText(text(setup.control(lblFilename)), L"Installation abgeschlossen", "the hidden label");
    check(barPosition(bar) == 0 && barMax(bar) == static_cast<int>(tree.back().data.size()),
          "the bar shows empty, its maximum the last file's size: " +
              std::to_string(barPosition(bar)) + " of " + std::to_string(barMax(bar)));

    checkTree(target, tree, "installed");
    checkOnlyTheUserWrites(target, c.user, true);
    checkShortcuts(target + L"\\" + kProgram, true, false);

    answer(setup, box, Answer::ClickYes);
    setup.ended();
    checkStarted(target, dist);
}

void installOverAnOldInstallation(const Context& c) {
    section("install over an older one: files replaced, folder closed, Quick Launch, Enter");
    removeInstallTraces();
    const Tree tree = smallTree(c);
    const std::wstring dist = distribute(c.bin, L"dist-alt", archiveOf(tree));
    const std::wstring target = kWork + L"Alt";
    writeTree(target, {{L"LIESMICH.txt", std::string(5000, 'x')},
                       {L"Daten\\Messwerte.csv", "alt"},
                       {L"Notizen.txt", "bleibt"}});
    // Left open to everybody, as an older installer might have left it.
    PSECURITY_DESCRIPTOR everybody = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                         &everybody, nullptr);
    SetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, everybody);
    LocalFree(everybody);
    check(!readSecurity(target, c.user).otherWriters.empty(),
          "before: others may write in the old folder");
    recordQuickLaunch(quickLaunchFolder());

    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    checkTree(target, tree, "installed over the old files");
    check(readFile(target + L"\\Notizen.txt") == std::optional<std::string>("bleibt"),
          "a file that is not in the archive stays");
    checkOnlyTheUserWrites(target, c.user, false);
    checkShortcuts(target + L"\\" + kProgram, true, true);

    answer(setup, box, Answer::Enter);
    setup.ended();
    checkStarted(target, dist);
    recordQuickLaunch(L"");
}

// Unticked, with an entry that claims 3 GiB: the component reports a negative total for it.
void installWithoutShortcutsAndAHugeEntry(const Context& c) {
    section("check box unticked, an entry of 3 GiB by its size field, Escape");
    removeInstallTraces();
    const Tree tree = smallTree(c);
    const TreeFile huge{L"Daten\\Riesig.dat", noise(3000, 11)};
    const std::string archive = archiveOf(tree) + entryBytes(huge, 0xC0000000u);
    const std::wstring dist = distribute(c.bin, L"dist-ohne", archive);
    const std::wstring target = kWork + L"Ohne";

    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    PostMessageW(setup.control(cb_1), BM_CLICK, 0, 0);
    check(waitFor([&] { return !setup.ticked(); }), "the check box is unticked");
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    const HWND bar = setup.control(pbProgress);
    check(barMax(bar) == 0x60000000 && barPosition(bar) == 0,
          "the 3 GiB entry went through the bar at half scale: maximum " +
              std::to_string(barMax(bar)) + ", position " + std::to_string(barPosition(bar)));
    Tree all = tree;
    all.push_back(huge);
    checkTree(target, all, "installed");
    checkShortcuts(target + L"\\" + kProgram, false, false);

    answer(setup, box, Answer::Escape);
    setup.ended();
    checkNotStarted(target);
}

// "Abbrechen" and the close box start nothing, for a normal and for an empty archive.
void answersThatStartNothing(const Context& c) {
    struct Case {
        const char* title;
        const wchar_t* name;
        bool empty;
        Answer answer;
    };
    const Case cases[] = {
        {"\"Abbrechen\" starts nothing", L"Abbrechen", false, Answer::ClickCancel},
        {"an empty archive: nothing unpacked, the box all the same; closing it starts nothing",
         L"Leer", true, Answer::CloseBox},
    };
    for (const Case& k : cases) {
        section(k.title);
        removeInstallTraces();
        const Tree tree = k.empty ? Tree{} : smallTree(c);
        const std::wstring dist =
            distribute(c.bin, std::wstring(L"dist-") + k.name, archiveOf(tree));
        const std::wstring target = kWork + k.name;
        Setup setup(dist + L"setup.exe", dist);
        if (!setup.open()) continue;
        setup.setFolder(target);
        Click& click = setup.click(btnUnCompress);
        const HWND box = setup.waitForBox();
        if (!checkConfirmation(setup, box)) continue;
        if (k.empty) {
            const HWND bar = setup.control(pbProgress);
            check(barMax(bar) == 100 && barPosition(bar) == 0,
                  "the bar stays empty with its range untouched");
            check(!exists(target), "no folder was made");
        } else {
            checkTree(target, tree, "installed");
        }
        checkShortcuts(target + L"\\" + kProgram, true, false);
        answer(setup, box, k.answer);
        check(click.waitDone(), std::string("the box closes on ") + describe(k.answer));
        setup.ended();
        checkNotStarted(target);
    }
}

// The error box of a failed install, then the window still open.
bool checkErrorBox(const Context& c, Setup& setup, HWND box, const std::wstring& message,
                   const wchar_t* picture) {
    if (!check(box != nullptr, "an error box appears")) return false;
    const MessageBoxParts parts = messageBoxParts(box);
    checkText(parts.caption, titleFor(setup.exe()), "caption: the program's title");
    checkText(parts.message, message, "message");
    check(parts.icon && parts.buttons.size() == 1 && text(parts.buttons[0]) == L"OK",
          "an icon and one button \"OK\"");
    if (picture) screenshot(c.shots, box, picture, 40);
    PostMessageW(parts.buttons[0], BM_CLICK, 0, 0);
    check(waitFor([&] { return !IsWindow(box); }), "the box closes on \"OK\"");
    return setup.stillOpen();
}

void missingArchive(const Context& c) {
    section("no archive beside the program (Setup.exe): the error box, the window stays open");
    const std::wstring dist = distribute(c.bin, L"dist-fehlt", std::nullopt, L"Setup.exe");
    const std::wstring target = kWork + L"Fehlt";
    Setup setup(dist + L"Setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    {
        Click& click = setup.click(btnUnCompress);
        const std::wstring want =
            withFullStop(L"Datei " + dist + L"XVT_SETUP.inst" + L" kann nicht geöffnet werden. " +
                         systemText(ERROR_FILE_NOT_FOUND));
        checkErrorBox(c, setup, setup.waitForBox(), want, L"error-missing-archive.png");
        check(click.waitDone(), "the command has returned");
    }
    check(!exists(target), "no folder and no file was made");
    PostMessageW(setup.form(), WM_CLOSE, 0, 0);
    setup.ended();
}

void damagedThenRepaired(const Context& c) {
    section("a damaged archive fails; repaired, a second click installs from the first entry");
    const Tree tree = {{L"LIESMICH.txt", "Erste Datei\r\n"},
                       {L"Daten\\Messwerte.csv", measurements(20000)},
                       {L"Daten\\Vorlagen\\Bericht.txt", "Dritte Datei\r\n"}};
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
    checkTree(target, {tree[0]}, "the entry before the damage");
    check(!exists(target + L"\\Daten\\Vorlagen\\Bericht.txt"), "the entry after it was not read");

    writeFile(dist + L"XVT_SETUP.inst", archiveOf(tree));
    writeFile(target + L"\\LIESMICH.txt", "verändert");
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    checkTree(target, tree, "the second click installed everything, the first entry again");
    answer(setup, box, Answer::ClickCancel);
    setup.ended();
}

void folderOfAnotherUser(const Context& c) {
    section("an installation folder that another user owns is refused");
    const std::wstring target = L"C:\\e2e-fremd";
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
    check(!exists(target + L"\\LIESMICH.txt") && !exists(target + L"\\" + kProgram),
          "nothing was unpacked there");
    PostMessageW(setup.form(), WM_CLOSE, 0, 0);
    setup.ended();
}

// --- The packaging commands (hidden controls, shown by the driver) ------------------------------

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

int runTests(const Context& c) {
    removeTree(L"C:\\e2e");
    makeFolders(kWork);
    // The test product leaves its marker and ends at once.
    SetEnvironmentVariableW(L"SOLVAMIRENT_P_QUIT", L"1");

    installIntoNewFolder(c);
    installOverAnOldInstallation(c);
    installWithoutShortcutsAndAHugeEntry(c);
    answersThatStartNothing(c);
    missingArchive(c);
    damagedThenRepaired(c);
    folderOfAnotherUser(c);
    packaging(c);
    removeInstallTraces();
    return finish(c.shots);
}

// --- The tour of the main job ----------------------------------------------------------------

int runDemo(const Context& c) {
    section("setup.exe with the demo archive beside it, through the whole install");
    const std::wstring exe = c.bin + L"setup.exe";
    const auto archive = readFile(c.bin + L"XVT_SETUP.inst");
    if (!check(archive.has_value(), "the demo archive lies beside setup.exe"))
        return finish(c.shots);
    const auto entries = readArchive(*archive);
    check(entries.has_value(),
          "it holds " + std::to_string(entries ? entries->size() : 0) + " files");
    removeShortcuts();

    Setup setup(exe, c.bin);
    if (!setup.open()) return finish(c.shots);
    const std::wstring target = text(setup.control(edDestFolder));
    note("proposed installation folder: " + utf8(target));
    SendMessageW(setup.control(edDestFolder), EM_SETSEL, 0x7FFF, 0x7FFF);
    screenshot(c.shots, setup.form(), L"01-window.png");

    {
        Click& click = setup.click(btnDestFolder);
        const HWND dialog = waitForTopWindow(setup.program().process(), L"#32770");
        if (check(dialog != nullptr, "\"...\" opens the folder dialog")) {
            Sleep(500);
            screenshot(c.shots, dialog, L"02-folder-dialog.png");
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            check(click.waitDone(), "cancelled: the proposal stays");
        }
    }

    const BarWatcher watcher(setup.control(pbProgress));
    const int width = watcher.width();
    bool pictured = false;
    setup.click(btnUnCompress);
    HWND box = nullptr;
    const DWORD start = GetTickCount();
    while (!box && GetTickCount() - start < 120000) {
        const int fill = watcher.fill();
        if (!pictured && fill > width / 5 && fill < width * 4 / 5) {
            screenshot(c.shots, setup.form(), L"03-progress.png");
            pictured = true;
        }
        const auto boxes = topWindows(setup.program().process(), L"TMessageForm");
        box = boxes.empty() ? nullptr : boxes.front();
    }
    if (!pictured) note("unpacking was too quick for a picture of the bar on its way");
    if (!checkConfirmation(setup, box)) return finish(c.shots);
    screenshot(c.shots, box, L"04-confirmation.png", 40);
    if (entries) checkTree(target, *entries, "installed");
    checkShortcuts(target + L"\\" + kProgram, true, false);

    answer(setup, box, Answer::ClickYes);
    setup.ended();
    // The product shows where it is installed; it is a program of its own now.
    HWND productBox = nullptr;
    waitFor(
        [&] {
            productBox = FindWindowW(L"#32770", L"SolvaMirent (P)");
            return productBox != nullptr && IsWindowVisible(productBox);
        },
        15000);
    if (check(productBox != nullptr, "the product was started and shows its window")) {
        Sleep(300);
        screenshot(c.shots, productBox, L"05-product.png", 40);
        PostMessageW(productBox, WM_COMMAND, IDOK, 0);
    }
    return finish(c.shots);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        std::fprintf(stderr, "usage: setup_install_driver <folder for screenshots> [--demo]\n");
        return 2;
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    Context context{folderOf(self), argv[1], {}, currentUser()};
    if (context.shots.back() != L'\\') context.shots += L'\\';
    CreateDirectoryW(context.shots.c_str(), nullptr);
    CoInitialize(nullptr);
    const bool demo = argc > 2 && std::wstring(argv[2]) == L"--demo";

    if (demo) return runDemo(context);
    const auto product = readFile(context.bin + L"..\\demo\\product\\" + kProgram);
    if (!check(product.has_value(), "the test product SOLVAMIRENT_P.EXE is built"))
        return finish(context.shots);
    context.product = *product;
    return runTests(context);
}
