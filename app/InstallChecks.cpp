/*
 * Runs two checks before unpacking, both on the folder resolved by absoluteFolder.
 * CheckPathLengths joins each archive entry to that folder and measures the whole path and its
 * folder part. CheckFreeSpace adds up what the entries need, less the size of any file already
 * there that they replace. It then compares the sum with the free space reported for the nearest
 * folder that exists. FormatSize gives the byte counts in that check's message.
 */
#include "InstallChecks.h"

#include <windows.h>

#include <cstdio>

namespace app {

namespace {

using rtl::wide;

// The folder as the install resolves it: absolute, without a trailing delimiter (a drive's
// root keeps its own).
String absoluteFolder(const String& folder) {
    // Asked with no buffer, the call returns the size it needs, counting the NUL; if it fails, the
    // text is used as it was given.
    const DWORD size = GetFullPathNameW(wide(folder), 0, nullptr, nullptr);
    if (size == 0) return folder;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide(folder), size, full.data(), nullptr);
    // The second call returns the length without the NUL, so resizing drops the terminator.
    full.resize(length);
    // The limit of three keeps the delimiter of a root such as "C:\".
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    return rtl::fromWide(full.c_str(), full.size());
}

String joined(const String& folder, const String& relativePath) {
    // Only a folder that still ends in a delimiter, such as "C:\", is joined without adding one:
    // "C:\" and "a.dll" give "C:\a.dll".
    return !folder.empty() && folder.back() == u'\\' ? folder + relativePath
                                                     : folder + u"\\" + relativePath;
}

[[noreturn]] void refuseLength(const String& path, std::size_t limit) {
    throw EInstallCheckError(rtl::format(
        u"Der Pfad \"%s\" ist zu lang (%s Zeichen, höchstens %s sind möglich). Bitte einen "
        u"kürzeren Installationsordner wählen.",
        {path, rtl::fromUtf8(std::to_string(path.size())), rtl::fromUtf8(std::to_string(limit))}));
}

// The nearest folder of `folder` or above it that exists: the volume's free space can only be
// asked for there.
String existingAncestor(String folder) {
    while (true) {
        const DWORD attributes = GetFileAttributesW(wide(folder));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return folder;
        // Walks up one folder at a time: "C:\A\B" becomes "C:\A", then "C:\".
        const std::size_t cut = folder.find_last_of(u'\\');
        if (cut == String::npos || cut < 2) return folder;
        folder.resize(cut == 2 ? 3 : cut);  // "C:\" keeps its delimiter
    }
}

std::uint64_t existingFileSize(const String& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A path that is missing or unreadable frees nothing.
    if (!GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

}  // namespace

void CheckPathLengths(const String& Folder, const std::vector<archive::ListedEntry>& Entries) {
    const String folder = absoluteFolder(Folder);
    if (folder.size() > kMaxFolderPath) refuseLength(folder, kMaxFolderPath);
    for (const archive::ListedEntry& entry : Entries) {
        const String path = joined(folder, entry.relativePath);
        const std::size_t cut = path.find_last_of(u'\\');
        // The cut is the length of the folder part, so a file in a folder 250 characters long is
        // refused on its folder.
        if (cut != String::npos && cut > kMaxFolderPath) {
            refuseLength(path.substr(0, cut), kMaxFolderPath);
        }
        if (path.size() > kMaxFilePath) refuseLength(path, kMaxFilePath);
    }
}

void CheckFreeSpace(const String& Folder, const std::vector<archive::ListedEntry>& Entries) {
    const String folder = absoluteFolder(Folder);
    // A file that is replaced gives its room back to its successor; into a new folder, every
    // file is new.
    const DWORD attributes = GetFileAttributesW(wide(folder));
    const bool folderExists =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    std::uint64_t needed = 0;
    for (const archive::ListedEntry& entry : Entries) {
        const std::uint64_t replaced =
            folderExists ? existingFileSize(joined(folder, entry.relativePath)) : 0;
        // Files are balanced one by one: a 10 MB file over a 4 MB one adds 6 MB, while a smaller
        // file over a larger one adds nothing.
        if (entry.originalSize > replaced) needed += entry.originalSize - replaced;
    }
    ULARGE_INTEGER freeForUser{};
    // Where the system cannot say, unpacking finds out for itself.
    if (!GetDiskFreeSpaceExW(wide(existingAncestor(folder)), &freeForUser, nullptr, nullptr))
        return;
    if (needed <= freeForUser.QuadPart) return;
    throw EInstallCheckError(
        rtl::format(u"Im Installationsordner \"%s\" ist nicht genug Platz frei: benötigt werden "
                    u"%s, frei sind %s.",
                    {Folder, FormatSize(needed), FormatSize(freeForUser.QuadPart)}));
}

String FormatSize(std::uint64_t Bytes) {
    if (Bytes < 1024) return rtl::fromUtf8(std::to_string(Bytes) + " Bytes");
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    // The loop stops at TB, whatever the size: 1536 bytes is 1.5 in KB, and 3 MiB is 3072 in KB,
    // then 3.0 in MB.
    double value = static_cast<double>(Bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %s", value, units[unit]);
    std::string out = text;
    // The decimal point becomes the comma of the German messages, as in "1,5 KB".
    out[out.find('.')] = ',';
    return rtl::fromUtf8(out);
}

}  // namespace app
