#pragma once
// The data of a visual style: its name, its palette and the few metrics the painter needs,
// read from a small text format of our own.
//
// Format (UTF-8, one item per line):
//   # a comment              (a line whose first non-blank character is "#")
//   name = Lavender Classico (the style's name; before the first section)
//   [button]                 (starts a section)
//   face-top = #FBFAFE       (a colour: "#" and six hex digits, red-green-blue)
//   radius = 3               (a whole number within the key's range)
// Blank lines are ignored, blanks around keys and values too. Every key of the table in
// StyleData.cpp must appear exactly once; anything else is an error.

#include <cstdint>
#include <string_view>

#include "rtl/Exception.h"
#include "rtl/Text.h"

namespace ui {

using rtl::String;

// A colour as Windows keeps it: 0x00BBGGRR (the layout of COLORREF).
using TColor = std::uint32_t;

constexpr TColor rgbColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return red | (green << 8) | (blue << 16);
}

// Raised for style data that cannot be read; the message names the line and the fault.
class EStyleError : public rtl::Exception {
  public:
    using Exception::Exception;
};

struct TStyle {
    String Name;

    struct Form {
        TColor Color, Text, DisabledText;
    } Form;
    struct Button {
        TColor FaceTop, FaceBottom, HotTop, HotBottom, PressedTop, PressedBottom, DisabledFace;
        TColor Border, HotBorder, DefaultBorder, DisabledBorder, Text, Focus;
        int Radius;
    } Button;
    struct Edit {
        TColor Color, DisabledColor, Border, HotBorder, FocusBorder, Text;
    } Edit;
    struct CheckBox {
        TColor BoxTop, BoxBottom, Border, HotBorder, Check;
        int BoxSize;
    } CheckBox;
    struct ProgressBar {
        TColor Track, Border, BarTop, BarBottom, BarEdge;
    } ProgressBar;
};

// Reads style data; raises EStyleError for a missing "=", a key that is unknown, repeated or
// missing, a malformed colour or number, or a number outside its key's range.
TStyle parseStyle(std::string_view utf8);

}  // namespace ui
