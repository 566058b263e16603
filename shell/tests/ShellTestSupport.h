#pragma once
// Scaffolding for the shell tests: scratch folders, registry values and keys that are put back
// as they were when a test ends (so tests may run in any order, also on a real account), and
// reading a shortcut file back through the shell.

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "rtl/Text.h"
#include "platform/WinHandles.h"
#include "shell/ComInterfaces.h"

namespace shell::test {

using platform::ComPtr;
using platform::RegKey;

using rtl::String;

// A fresh, empty folder below the temporary folder, removed with everything in it at the end.
// Its path is in long form and has no trailing "\", as the shell reports paths back.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const String& path() const { return path_; }
    // Makes `relative` (and its parents) as a folder below this one; returns its full path.
    String makeFolder(const String& relative) const;
    // Makes an empty file `relative` below this one, with its parent folders; returns its path.
    String makeFile(const String& relative) const;

  private:
    String path_;
};

bool fileExists(const String& path);
bool folderExists(const String& path);

// One value below HKEY_CURRENT_USER, changed for the life of the guard. On destruction the old
// value comes back, or the value is removed again, and a key that did not exist before (with
// every parent the guard had to create) is deleted.
class RegistryValueGuard {
  public:
    RegistryValueGuard(String key, String name);
    ~RegistryValueGuard();
    RegistryValueGuard(const RegistryValueGuard&) = delete;
    RegistryValueGuard& operator=(const RegistryValueGuard&) = delete;

    void setString(const String& text, DWORD type = REG_SZ) const;
    void setBytes(DWORD type, const std::vector<BYTE>& data) const;
    void remove() const;

  private:
    String key_;
    String name_;
    String firstMissingKey_;  // the highest key on the path that did not exist, or ""
    bool hadValue_ = false;
    DWORD oldType_ = REG_NONE;
    std::vector<BYTE> oldData_;
};

// Removes one key below HKEY_CURRENT_USER, with all it holds, for the life of the guard, and
// puts the old tree back at the end (a copy waits in a scratch key meanwhile). Whatever a test
// created at that place is deleted.
class RegistryKeyAbsence {
  public:
    explicit RegistryKeyAbsence(String key);
    ~RegistryKeyAbsence();
    RegistryKeyAbsence(const RegistryKeyAbsence&) = delete;
    RegistryKeyAbsence& operator=(const RegistryKeyAbsence&) = delete;

  private:
    String key_;
    String backup_;  // "" when the key did not exist
};

bool registryKeyExists(const String& key);
// True when the key exists and holds neither values nor subkeys.
bool registryKeyIsEmpty(const String& key);

// A COM object that offers IUnknown and IPersist only and counts its references (it lives on
// the stack: the last Release does not delete it).
class CountedObject : public IPersist {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;

    ULONG references = 0;
};

// Takes the place of the shell link class in this process while it lives: creating a shell
// link object then fails with `failure`, or gives `product` (which must outlive this).
class ShellLinkStandIn : public IClassFactory {
  public:
    explicit ShellLinkStandIn(HRESULT failure);
    explicit ShellLinkStandIn(IUnknown* product);
    ~ShellLinkStandIn();
    ShellLinkStandIn(const ShellLinkStandIn&) = delete;
    ShellLinkStandIn& operator=(const ShellLinkStandIn&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    void registerClass();

    HRESULT failure_ = S_OK;
    IUnknown* product_ = nullptr;
    ULONG references_ = 0;
    DWORD cookie_ = 0;
};

// The four properties a shortcut file carries, as the shell reads them back.
struct LinkProperties {
    String path;
    String arguments;
    String description;
    String workingFolder;
};
LinkProperties readLink(const String& linkFile);

}  // namespace shell::test
