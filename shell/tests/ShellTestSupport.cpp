/*
 * Provides the scaffolding that the shell tests use: scratch folders under the temp folder,
 * registry guards under HKEY_CURRENT_USER, COM test objects and a shortcut reader. Each guard
 * records the old state in its constructor and puts it back in its destructor, so a test only has
 * to keep the guard alive for its scope. RegistryValueGuard remembers either the first missing key
 * on its path or the old value. RegistryKeyAbsence parks a copy of the key under a unique Software
 * key. ShellLinkStandIn registers itself as the process's class factory for CLSID_ShellLink, so
 * CoCreateInstance calls, including the one in readLink, reach it while it lives.
 */
#include "ShellTestSupport.h"

#include <array>
#include <stdexcept>
#include <string>
#include <system_error>

namespace shell::test {

namespace {

int nextSerial() {
    // Counts up once per call in this process, so two names made within the same tick still
    // differ.
    static int serial = 0;
    return ++serial;
}

String decimal(unsigned long n) {
    return rtl::fromUtf8(std::to_string(n));
}

// A name no other test run on this account uses at the same time.
String uniqueName(const String& stem) {
    // Joins the process id, tick count and serial, e.g. stem "shell_tests" gives
    // "shell_tests_4120_93811_1".
    return stem + u"_" + decimal(GetCurrentProcessId()) + u"_" + decimal(GetTickCount()) + u"_" +
           decimal(nextSerial());
}

std::filesystem::path fsPath(const String& path) {
    return std::filesystem::path(rtl::wide(path));
}

void check(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS) {
        // The message carries the raw status number, so a failing registry call shows up in the
        // test output.
        throw std::runtime_error(std::string(what) + " failed with " + std::to_string(status));
    }
}

RegKey openKey(const String& key, REGSAM access) {
    RegKey opened;
    opened.open(HKEY_CURRENT_USER, rtl::wide(key), access);
    return opened;
}

void deleteKeyTree(const String& key) {
    // An absent key is left alone; the deletion results are ignored because this only runs as
    // cleanup.
    if (!registryKeyExists(key)) return;
    RegDeleteTreeW(HKEY_CURRENT_USER, rtl::wide(key));
    RegDeleteKeyW(HKEY_CURRENT_USER, rtl::wide(key));
}

LSTATUS copyTree(const String& from, const String& to) noexcept {
    const RegKey source = openKey(from, KEY_READ);
    RegKey target;
    // create also makes any missing parents of `to`; if it fails, its status is returned before
    // any copy is tried.
    const LSTATUS created = target.create(HKEY_CURRENT_USER, rtl::wide(to), KEY_ALL_ACCESS);
    if (created != ERROR_SUCCESS) return created;
    return RegCopyTreeW(source.get(), nullptr, target.get());
}

}  // namespace

TempFolder::TempFolder() {
    std::array<wchar_t, MAX_PATH + 1> temp{};
    // The temp path comes back with a trailing backslash and possibly in 8.3 short form.
    GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    std::array<wchar_t, 1024> longForm{};
    // If the long form cannot be had, the short path is copied over in full (261 characters fit in
    // 1024) and used as it is.
    if (!GetLongPathNameW(temp.data(), longForm.data(), static_cast<DWORD>(longForm.size()))) {
        longForm = {};
        std::copy(temp.begin(), temp.end(), longForm.begin());
    }
    String base = rtl::fromWide(longForm.data());
    // Strips every trailing backslash so that appending "\\" + name gives exactly one separator.
    while (!base.empty() && base.back() == u'\\')
        base.pop_back();
    path_ = base + u'\\' + uniqueName(u"shell_tests");
    std::filesystem::create_directories(fsPath(path_));
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when files are still open or
    // already gone.
    std::filesystem::remove_all(fsPath(path_), ignored);
}

String TempFolder::makeFolder(const String& relative) const {
    const String full = path_ + u'\\' + relative;
    std::filesystem::create_directories(fsPath(full));
    return full;
}

String TempFolder::makeFile(const String& relative) const {
    const String full = path_ + u'\\' + relative;
    std::filesystem::create_directories(fsPath(full).parent_path());
    const HANDLE file = CreateFileW(rtl::wide(full), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_ALWAYS truncates an existing file, so the result is always empty; the handle is
    // closed at once.
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a test file");
    CloseHandle(file);
    return full;
}

bool fileExists(const String& path) {
    const DWORD attributes = GetFileAttributesW(rtl::wide(path));
    // A failed lookup gives INVALID_FILE_ATTRIBUTES, which counts as absent for both checks.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const String& path) {
    const DWORD attributes = GetFileAttributesW(rtl::wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool registryKeyExists(const String& key) {
    return static_cast<bool>(openKey(key, KEY_READ));
}

bool registryKeyIsEmpty(const String& key) {
    const RegKey opened = openKey(key, KEY_READ);
    // A missing key counts as not empty.
    if (!opened) return false;
    DWORD subkeys = 0;
    DWORD values = 0;
    check(RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                           &values, nullptr, nullptr, nullptr, nullptr),
          "RegQueryInfoKeyW");
    return subkeys == 0 && values == 0;
}

RegistryValueGuard::RegistryValueGuard(String key, String name)
    : key_(std::move(key)), name_(std::move(name)) {
    // Checks each ancestor and then the key itself. For "Software\\A\\B" it tests "Software",
    // "Software\\A", then the whole key (substr with npos). The search starts at cut + 1 so that
    // it moves past the previous backslash.
    for (size_t cut = 0; cut != String::npos;) {
        cut = key_.find(u'\\', cut + 1);
        const String prefix = key_.substr(0, cut);
        if (!registryKeyExists(prefix)) {
            // The highest missing key is remembered and the value is not read, since nothing
            // exists to restore.
            firstMissingKey_ = prefix;
            return;
        }
    }
    const RegKey opened = openKey(key_, KEY_QUERY_VALUE);
    DWORD size = 0;
    // The first query only asks for the size and type; if it fails the value counts as absent and
    // hadValue_ stays false.
    if (RegQueryValueExW(opened.get(), rtl::wide(name_), nullptr, &oldType_, nullptr, &size) !=
        ERROR_SUCCESS) {
        return;
    }
    oldData_.resize(size);
    check(RegQueryValueExW(opened.get(), rtl::wide(name_), nullptr, &oldType_, oldData_.data(),
                           &size),
          "RegQueryValueExW");
    // Shrinks to the size actually read in case the value got smaller between the two queries.
    oldData_.resize(size);
    hadValue_ = true;
}

RegistryValueGuard::~RegistryValueGuard() {
    if (!firstMissingKey_.empty()) {
        // Deleting the highest missing key removes every key that setBytes created below it,
        // values included.
        deleteKeyTree(firstMissingKey_);
        return;
    }
    const RegKey opened = openKey(key_, KEY_SET_VALUE);
    if (!hadValue_) {
        RegDeleteValueW(opened.get(), rtl::wide(name_));
        return;
    }
    RegSetValueExW(opened.get(), rtl::wide(name_), 0, oldType_, oldData_.data(),
                   static_cast<DWORD>(oldData_.size()));
}

void RegistryValueGuard::setBytes(DWORD type, const std::vector<BYTE>& data) const {
    RegKey key;
    // create makes the key and all missing parents, so writing works even when the key did not
    // exist before.
    check(key.create(HKEY_CURRENT_USER, rtl::wide(key_), KEY_SET_VALUE), "RegCreateKeyExW");
    check(RegSetValueExW(key.get(), rtl::wide(name_), 0, type, data.data(),
                         static_cast<DWORD>(data.size())),
          "RegSetValueExW");
}

void RegistryValueGuard::setString(const String& text, DWORD type) const {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // Includes the terminating null and counts bytes rather than characters, e.g. "ab" is written
    // as 6 bytes.
    setBytes(type, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(char16_t)));
}

void RegistryValueGuard::remove() const {
    const RegKey opened = openKey(key_, KEY_SET_VALUE);
    if (opened) RegDeleteValueW(opened.get(), rtl::wide(name_));
}

RegistryKeyAbsence::RegistryKeyAbsence(String key) : key_(std::move(key)) {
    if (!registryKeyExists(key_)) return;
    // The backup lives under Software with a process- and time-unique name, so parallel runs do
    // not collide.
    backup_ = u"Software\\" + uniqueName(u"shell_tests_backup");
    check(copyTree(key_, backup_), "saving a registry key");
    // The key is deleted only after the copy succeeded; otherwise check has already thrown.
    deleteKeyTree(key_);
}

RegistryKeyAbsence::~RegistryKeyAbsence() {
    // Whatever the test created at the key is removed first, so the restored tree is not merged
    // with it.
    deleteKeyTree(key_);
    if (backup_.empty()) return;
    // The copy is only dropped once the key is back.
    if (copyTree(backup_, key_) == ERROR_SUCCESS) deleteKeyTree(backup_);
}

HRESULT CountedObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IPersist) return E_NOINTERFACE;
    *out = static_cast<IPersist*>(this);
    // Each successful query adds one reference, which the ComPtr tests count.
    AddRef();
    return S_OK;
}

HRESULT CountedObject::GetClassID(CLSID* id) {
    *id = CLSID_NULL;
    return S_OK;
}

ShellLinkStandIn::ShellLinkStandIn(HRESULT failure) : failure_(failure) {
    registerClass();
}

ShellLinkStandIn::ShellLinkStandIn(IUnknown* product) : product_(product) {
    registerClass();
}

void ShellLinkStandIn::registerClass() {
    // REGCLS_MULTIPLEUSE lets every CoCreateInstance in this process use this factory until the
    // cookie is revoked.
    const HRESULT registered = CoRegisterClassObject(CLSID_ShellLink, this, CLSCTX_INPROC_SERVER,
                                                     REGCLS_MULTIPLEUSE, &cookie_);
    if (FAILED(registered)) throw std::runtime_error("cannot stand in for the shell link class");
}

ShellLinkStandIn::~ShellLinkStandIn() {
    CoRevokeClassObject(cookie_);
}

HRESULT ShellLinkStandIn::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

HRESULT ShellLinkStandIn::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Without a product, every creation attempt returns the failure code given to the constructor.
    if (!product_) return failure_;
    // The product's own QueryInterface picks the interface and takes the reference.
    return product_->QueryInterface(iid, out);
}

LinkProperties readLink(const String& linkFile) {
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.receiveVoid()))) {
        throw std::runtime_error("no shell link object");
    }
    const auto file = requireInterface<IPersistFile>(link);
    if (FAILED(file->Load(rtl::wide(linkFile), STGM_READ))) {
        throw std::runtime_error("the shortcut file cannot be loaded");
    }
    std::array<wchar_t, INFOTIPSIZE> text{};
    const auto take = [&text] {
        String out = rtl::fromWide(text.data());
        // Clearing the buffer after each read means a getter that writes nothing yields "" instead
        // of the previous property.
        text.fill(L'\0');
        return out;
    };
    LinkProperties properties;
    link->GetPath(text.data(), static_cast<int>(text.size()), nullptr, 0);
    properties.path = take();
    link->GetArguments(text.data(), static_cast<int>(text.size()));
    properties.arguments = take();
    link->GetDescription(text.data(), static_cast<int>(text.size()));
    properties.description = take();
    link->GetWorkingDirectory(text.data(), static_cast<int>(text.size()));
    properties.workingFolder = take();
    return properties;
}

}  // namespace shell::test
