// The other process of the sharing tests (Windows): holds a file open until its standard input
// ends, as another program would.
//
//   archive_file_holder write|exclusive FILE
//
// "write" opens FILE for writing and lets others read and write; "exclusive" opens it for
// reading and writing and shares nothing. Writes "1" to standard output once the file is held,
// "0" when it could not be opened.

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const bool writing = std::wstring(argv[1]) == L"write";
    HANDLE file = CreateFileW(argv[2], writing ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE,
                              writing ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), file == INVALID_HANDLE_VALUE ? "0" : "1", 1, &n,
              nullptr);
    char buffer[64];
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return file == INVALID_HANDLE_VALUE ? 1 : 0;
}
