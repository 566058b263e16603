// SOLVAMIRENT_P.EXE, the demo product the installer installs: a window that says that it is
// installed and where. On every start it leaves a marker file beside itself (program path and
// working folder), so that an automated install can see that the product was started.
// With the environment variable SOLVAMIRENT_P_QUIT set it leaves right after the marker.

#include <windows.h>

#include <string>

namespace {

std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

void writeMarker(const std::wstring& program) {
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    const std::wstring text = L"program=" + program + L"\r\nworking folder=" + cwd + L"\r\n";
    const HANDLE file = CreateFileW((folderOf(program) + L"SOLVAMIRENT_P.started").c_str(), GENERIC_WRITE,
                                    0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;  // a read-only installation: nothing to leave
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes > 0 ? bytes - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring program = programPath();
    writeMarker(program);
    if (GetEnvironmentVariableW(L"SOLVAMIRENT_P_QUIT", nullptr, 0) > 0) return 0;
    const std::wstring text =
        L"SolvaMirent (P) ist installiert.\r\n\r\nInstallationsordner:\r\n" + folderOf(program);
    MessageBoxW(nullptr, text.c_str(), L"SolvaMirent (P)", MB_OK | MB_ICONINFORMATION);
    return 0;
}
