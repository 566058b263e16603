// The shell routines expect COM to be initialised on the calling thread, as the application
// does at start-up; the test program does the same for the thread that runs the tests.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <array>

#include "platform/WinHandles.h"

namespace {

// The first path a shell link object parses in a process makes the shell resolve the user's
// Desktop, and resolving a folder rewrites its "Shell Folders" value from "User Shell Folders".
// Done here, before any test points those values at scratch folders, it cannot undo a test's
// value halfway through.
void resolveTheShellsFoldersOnce() {
    platform::ComPtr<IShellLinkW> link;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, link.receiveVoid())));
    std::array<wchar_t, MAX_PATH> self{};
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    link->SetPath(self.data());
}

class ComEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        resolveTheShellsFoldersOnce();
    }
    void TearDown() override { CoUninitialize(); }
};

const auto* const kComEnvironment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace
