#pragma once
// Drawing of the styled controls: the pieces the control classes put together in their paint
// handlers. Everything draws with GDI into the DC it is given.

#include <windows.h>

#include "rtl/Text.h"
#include "ui/StyleData.h"
#include "platform/WinHandles.h"

namespace ui::paint {

struct ButtonState {
    bool enabled = true;
    bool pressed = false;
    bool hot = false;
    bool focused = false;     // draw the focus rectangle
    bool isDefault = false;   // the button that Enter answers
    bool hidePrefix = false;  // keyboard cues hidden: no underline under the access key
};

struct CheckState {
    bool enabled = true;
    bool checked = false;
    bool pressed = false;
    bool hot = false;
    bool focused = false;
    bool hidePrefix = false;
};

void verticalGradient(HDC dc, const RECT& rect, TColor top, TColor bottom);
void fill(HDC dc, const RECT& rect, TColor color);
void frame(HDC dc, const RECT& rect, TColor color);
// A dotted rectangle, one pixel wide, that marks the focused control.
void focusFrame(HDC dc, const RECT& rect, TColor color);

void button(HDC dc, const RECT& rect, const TStyle& style, const ButtonState& state,
            const rtl::String& caption, HFONT font);
void checkBox(HDC dc, const RECT& rect, const TStyle& style, const CheckState& state,
              const rtl::String& caption, HFONT font);
// The border of an edit field, drawn into the non-client band between `outer` and `inner`.
void editFrame(HDC dc, const RECT& outer, const RECT& inner, const TStyle& style, bool enabled,
               bool hot, bool focused);
void progressBar(HDC dc, const RECT& rect, const TStyle& style, int min, int max, int position);
// The filled part of a progress bar drawn into `rect`, empty (right == left) when nothing is
// done: what progressBar fills, so that a control can repaint only where it changes.
RECT progressBarFill(const RECT& rect, int min, int max, int position);

// Paints off screen and copies the result to `target` when it goes out of scope, so that a
// control never shows half-drawn.
class OffscreenCanvas {
  public:
    OffscreenCanvas(HDC target, const RECT& rect);
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;
    ~OffscreenCanvas();
    HDC dc() const { return memory_.get(); }

  private:
    HDC target_;
    RECT rect_;
    platform::UniqueMemoryDc memory_;
    platform::UniqueBitmap bitmap_;
    HGDIOBJ previousBitmap_ = nullptr;
};

}  // namespace ui::paint
