// The folder routines against the real file system (under Wine in the cross build).
#include "Folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using rtl::String;

bool isDirectory(const String& path) {
    const DWORD a = GetFileAttributesW(rtl::wide(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class FoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = rtl::fromWide(temp) + u"folders-test-" +
                rtl::fromUtf8(std::to_string(GetCurrentProcessId())) + u"\\";
        CreateDirectoryW(rtl::wide(root_), nullptr);
    }
    void TearDown() override { removeTree(root_); }

    static void removeTree(const String& folder) {
        WIN32_FIND_DATAW item;
        const HANDLE find = FindFirstFileW(rtl::wide(folder + u"*"), &item);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const String name = rtl::fromWide(item.cFileName);
                if (name == u"." || name == u"..") continue;
                if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(folder + name + u"\\");
                else
                    DeleteFileW(rtl::wide(folder + name));
            } while (FindNextFileW(find, &item));
            FindClose(find);
        }
        RemoveDirectoryW(rtl::wide(folder));
    }

    String root_;
};

TEST_F(FoldersTest, ForceDirectoriesMakesTheWholeChain) {
    EXPECT_TRUE(app::ForceDirectories(root_ + u"a\\b\\c\\"));
    EXPECT_TRUE(isDirectory(root_ + u"a\\b\\c"));
    EXPECT_TRUE(app::ForceDirectories(root_ + u"a\\b"));  // there already
    EXPECT_TRUE(app::ForceDirectories(root_ + u"a/d"));   // either delimiter

    // Below a file nothing can be made; that is a result, not an error.
    const HANDLE file = CreateFileW(rtl::wide(root_ + u"datei"), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    EXPECT_FALSE(app::ForceDirectories(root_ + u"datei\\unter"));
}

TEST_F(FoldersTest, ForceDirectoriesRefusesAnEmptyPath) {
    try {
        app::ForceDirectories(u"");
        FAIL() << "no error";
    } catch (const rtl::EInOutError& e) {
        EXPECT_EQ(e.Message(), u"Verzeichnis kann nicht erstellt werden");
    }
}

}  // namespace
