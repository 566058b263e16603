#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <utility>

#include "shell/WinHandles.h"

namespace shell {
namespace {

// A COM object that offers IUnknown and IPersist only and counts its references.
class CountedObject : public IPersist {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IPersist) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IPersist*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
        *id = CLSID_NULL;
        return S_OK;
    }

    ULONG references = 0;
};

TEST(ComPtr, EveryReferenceIsReleasedOnEveryPath) {
    CountedObject object;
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

    EXPECT_FALSE(unknown.query<IShellLinkW>());
    try {
        unknown.require<IShellLinkW>();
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
    EXPECT_NE(moved.open(HKEY_CURRENT_USER, L"Software\\shell_tests no such key", KEY_READ),
              ERROR_SUCCESS);
    EXPECT_FALSE(moved);
}

}  // namespace
}  // namespace shell
