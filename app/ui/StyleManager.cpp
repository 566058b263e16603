/*
 * Keeps the style state of the whole process in one function-local static: the loaded styles, the
 * active one, and a cache of brushes by colour. TrySetStyle looks among the loaded styles first
 * and then reads the program's resources through LoadFromData, which adds a style or replaces the
 * one of the same name. Only TrySetStyle changes the active pointer, and ActiveStyle reads it.
 */
#include "ui/StyleManager.h"

#include <list>
#include <map>

#include "ui/Dialogs.h"
#include "platform/WinHandles.h"

namespace ui {

namespace {

constexpr wchar_t kResourceType[] = L"UISTYLE";

struct Styles {
    // LoadFromData assigns over an existing element when it replaces one, so an active pointer to
    // it keeps pointing at the same object, which now holds the new data.
    std::list<TStyle> loaded;  // a list: pointers to its styles stay valid
    const TStyle* active = nullptr;
    std::map<TColor, platform::UniqueBrush> brushes;
};

Styles& styles() {
    static Styles instance;
    return instance;
}

const TStyle* findLoaded(const String& name) {
    for (const TStyle& style : styles().loaded) {
        if (rtl::equalsIgnoringAsciiCase(style.Name, name)) return &style;
    }
    return nullptr;
}

// Loads every style resource of the program until one has the name; nullptr if none has.
const TStyle* loadFromResources(const String& name) {
    struct Search {
        const String* name;
        const TStyle* found = nullptr;
        std::exception_ptr error;
    } search{&name, nullptr, nullptr};
    // A null module means the program's own file. The callback returns TRUE to go on and FALSE to
    // stop, either on a match or after an error.
    EnumResourceNamesW(
        nullptr, kResourceType,
        [](HMODULE module, LPCWSTR type, LPWSTR resourceName, LONG_PTR data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            try {
                const HRSRC info = FindResourceW(module, resourceName, type);
                const HGLOBAL block = info ? LoadResource(module, info) : nullptr;
                const void* bytes = block ? LockResource(block) : nullptr;
                if (!bytes) return TRUE;
                // Each resource that parses is added to the loaded styles even when its name does
                // not match, so a later TrySetStyle can find it with findLoaded.
                const TStyle& style = TStyleManager::LoadFromData(
                    {static_cast<const char*>(bytes), SizeofResource(module, info)});
                if (!rtl::equalsIgnoringAsciiCase(style.Name, *s->name)) return TRUE;
                s->found = &style;
            } catch (...) {
                s->error = std::current_exception();  // no exception may cross the system
            }
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&search));
    // Rethrown only after EnumResourceNamesW has returned; a resource that cannot be read ends the
    // search even if a later one holds the name.
    if (search.error) std::rethrow_exception(search.error);
    return search.found;
}

void showError(const String& message) {
    MessageDlg(message, TMsgDlgType::mtError, {mbClose}, 0, 0);
}

}  // namespace

bool TStyleManager::TrySetStyle(const String& Name, bool ShowErrorDialog) {
    const TStyle* style = findLoaded(Name);
    try {
        // Only EStyleError is turned into false; any other exception passes on to the caller.
        if (!style) style = loadFromResources(Name);
    } catch (const EStyleError& e) {
        if (ShowErrorDialog) showError(e.Message());
        return false;
    }
    if (!style) {
        if (ShowErrorDialog) showError(rtl::format(u"Stil '%s' nicht gefunden", {Name}));
        return false;
    }
    styles().active = style;
    return true;
}

const TStyle& TStyleManager::LoadFromData(std::string_view utf8) {
    TStyle style = parseStyle(utf8);
    auto& loaded = styles().loaded;
    for (TStyle& existing : loaded) {
        if (rtl::equalsIgnoringAsciiCase(existing.Name, style.Name)) {
            existing = std::move(style);
            return existing;
        }
    }
    return loaded.emplace_back(std::move(style));
}

const TStyle* TStyleManager::ActiveStyle() {
    return styles().active;
}

HBRUSH TStyleManager::Brush(TColor color) {
    // The first request for a colour inserts an empty entry through operator[], and the brush is
    // created for it here.
    platform::UniqueBrush& brush = styles().brushes[color];
    if (!brush) brush.reset(CreateSolidBrush(static_cast<COLORREF>(color)));
    return brush.get();
}

}  // namespace ui
