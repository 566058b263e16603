#pragma once
// TStyleManager: which visual style is in force. With no style the windows keep the system's
// look; with one, the forms, their controls and the message dialogs are drawn in its colours.
// Set the style at start-up, before any window is made: a control takes the style that is in
// force when its window is created.

#include <windows.h>

#include <string_view>

#include "ui/StyleData.h"

namespace ui {

class TStyleManager {
  public:
    // Makes the style called `Name` (any case) the active one. It is looked up first among the
    // styles already loaded, then among the program's resources of type "UISTYLE" (each
    // resource holds one style in the format of StyleData.h; the style's name is the one its
    // data gives). Returns false when there is none of that name; with `ShowErrorDialog` the
    // error box "Stil '<Name>' nicht gefunden" (caption "Fehler", one button "S&chließen") is
    // shown first. Style data that cannot be read is reported the same way, with its fault.
    static bool TrySetStyle(const String& Name, bool ShowErrorDialog = true);

    // Loads a style from data (raises EStyleError) and returns it; it is not made active.
    // A style of the same name that was loaded before is replaced.
    static const TStyle& LoadFromData(std::string_view utf8);

    // The active style, or nullptr for the system's look.
    static const TStyle* ActiveStyle();

    // A solid brush of `color`, made once and kept until the program ends.
    static HBRUSH Brush(TColor color);
};

}  // namespace ui
