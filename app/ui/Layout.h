#pragma once
// The rules behind a form's layout and keyboard navigation, kept free of windows so that they
// can be checked on their own: anchors, tab order, and the application's default title.

#include <cstdint>
#include <vector>

#include "rtl/Text.h"

namespace ui {

using rtl::String;

enum TAnchorKind : std::uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = std::uint8_t;

struct TBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TBounds&) const = default;
};

// Where a control goes when its parent's client area changes from `designWidth` x
// `designHeight` (the size when the control got `design`) to `width` x `height`:
// anchored to both sides it stretches, to the far side only it moves along, to neither it keeps
// its centre in proportion; anchored to the near side only it stays.
TBounds anchoredBounds(const TBounds& design, TAnchors anchors, int designWidth, int designHeight,
                       int width, int height);

// One control as keyboard navigation sees it.
struct TTabStop {
    int TabOrder;   // position in the parent's tab order
    bool CanFocus;  // a tab stop that is visible and enabled
};

// The control that Tab (forward) or Shift+Tab (backward) moves to from `current` (an index
// into `controls`, or -1 for none): the next focusable one in tab order, wrapping around.
// -1 when no control can take the focus.
int nextTabStop(const std::vector<TTabStop>& controls, int current, bool forward);

// The default application title: the program file's name without its folder, cut at its first
// full stop, every letter after the first made lower case ("C:\Setup\SETUP.EXE" -> "Setup").
String defaultApplicationTitle(const String& exePath);

}  // namespace ui
