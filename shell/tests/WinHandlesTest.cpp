/*
 * Checks the reference counting of ComPtr against a stack CountedObject on copy, move, failed
 * query and reset, and checks how RegKey behaves after a move and after a failed open.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <utility>

#include "ShellTestSupport.h"
#include "platform/WinHandles.h"
#include "shell/ComInterfaces.h"

namespace shell {
namespace {

using platform::ComPtr;
using platform::RegKey;

using test::CountedObject;

TEST(ComPtr, EveryReferenceIsReleasedOnEveryPath) {
    CountedObject object;
    // The counts expected below show that constructing a ComPtr from a raw pointer takes over this
    // reference without adding one.
    object.AddRef();
    ComPtr<IUnknown> unknown(&object);
    {
        ComPtr<IPersist> persist = unknown.query<IPersist>();
        ASSERT_TRUE(persist);
        EXPECT_EQ(object.references, 2u);
        const ComPtr<IPersist> moved = std::move(persist);
        EXPECT_FALSE(persist);
        EXPECT_EQ(object.references, 2u);
    }
    EXPECT_EQ(object.references, 1u);

    // A failed query leaves no reference behind, as the unchanged count of 1 confirms.
    EXPECT_FALSE(unknown.query<IShellLinkW>());
    try {
        requireInterface<IShellLinkW>(unknown);
        ADD_FAILURE() << "no error for a missing interface";
    } catch (const EInterfaceNotSupported& error) {
        EXPECT_EQ(error.Message(), u"Interface nicht unterst\u00fctzt");
    }
    EXPECT_EQ(object.references, 1u);

    unknown.reset();
    EXPECT_EQ(object.references, 0u);
}

TEST(RegKey, MovesTheKeyOnAndIsEmptyAfterAFailedOpen) {
    RegKey key;
    ASSERT_EQ(key.open(HKEY_CURRENT_USER, L"Software", KEY_READ), ERROR_SUCCESS);
    RegKey moved = std::move(key);
    EXPECT_FALSE(key);
    ASSERT_TRUE(moved);
    // Opening a missing key through a RegKey that already holds one leaves it empty afterwards.
    EXPECT_NE(moved.open(HKEY_CURRENT_USER, L"Software\\shell_tests no such key", KEY_READ),
              ERROR_SUCCESS);
    EXPECT_FALSE(moved);
}

}  // namespace
}  // namespace shell
