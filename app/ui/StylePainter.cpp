/*
 * Paints the styled controls with plain GDI. Small helpers build regions and blends and draw
 * captions; button and checkBox first fill their rectangle with the form colour, and progressBar
 * fills its track. Each then draws face, border, text and focus marks in that order, so every part
 * lies over the ones before it. Colours come from the TStyle passed in, and brushes and pens are
 * made for each call and released by their wrappers. OffscreenCanvas sends drawing to a memory
 * bitmap and copies it to the target when destroyed.
 */
#include "ui/StylePainter.h"

#include <algorithm>

namespace ui::paint {

namespace {

// TColor already has COLORREF's layout, so the cast keeps the value unchanged.
COLORREF toColorRef(TColor color) {
    return static_cast<COLORREF>(color);
}

// The colour `step` of `steps` of the way from `from` to `to`, each channel on its own.
COLORREF blend(TColor from, TColor to, long step, long steps) {
    const auto channel = [&](BYTE a, BYTE b) {
        // A weighted mean per channel, with integer division cutting down: from 0 to 255 at step 1
        // of 4 gives (0 * 3 + 255 * 1) / 4 = 63. `steps` must not be zero; verticalGradient passes
        // only heights above zero.
        return static_cast<BYTE>((a * (steps - step) + b * step) / steps);
    };
    return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
               channel(GetBValue(from), GetBValue(to)));
}

// A rounded rectangle as a region; GDI leaves out the right and bottom edge, hence the +1.
platform::UniqueRegion roundedRegion(const RECT& rect, int radius) {
    // A radius of zero or below gives a plain rectangle.
    if (radius <= 0) return platform::UniqueRegion(CreateRectRgnIndirect(&rect));
    // The ellipse width and height are twice the radius, so each corner is a quarter circle of
    // `radius`.
    return platform::UniqueRegion(CreateRoundRectRgn(rect.left, rect.top, rect.right + 1, rect.bottom + 1,
                                           2 * radius, 2 * radius));
}

void frameRegion(HDC dc, HRGN region, TColor color) {
    platform::UniqueBrush brush(CreateSolidBrush(toColorRef(color)));
    // Paints a border one pixel wide along the inside of the region's edge.
    FrameRgn(dc, region, brush.get(), 1, 1);
}

void gradientInRegion(HDC dc, HRGN region, const RECT& rect, TColor top, TColor bottom) {
    // Clipping to the region keeps the gradient inside the rounded shape; the clip is removed
    // again afterwards.
    SelectClipRgn(dc, region);
    verticalGradient(dc, rect, top, bottom);
    SelectClipRgn(dc, nullptr);
}

void caption(HDC dc, const RECT& rect, const rtl::String& text, HFONT font, TColor color,
             UINT format) {
    platform::SelectedObject selected(dc, font);
    // A transparent background lets the text lie on the gradient or fill beneath it.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, toColorRef(color));
    // DrawTextW takes a writable rectangle, so it works on a copy and leaves the caller's const
    // rectangle as it was.
    RECT r = rect;
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()), &r,
              format);
}

}  // namespace

// Row by row, with plain GDI: the gradient call of the system lives in a library that is not
// among the known system libraries, and setup.exe imports none of those (see main.cpp).
void verticalGradient(HDC dc, const RECT& rect, TColor top, TColor bottom) {
    const long height = rect.bottom - rect.top;
    if (rect.right <= rect.left || height <= 0) return;
    const COLORREF previous = GetBkColor(dc);
    // Each row is one pixel high and is painted by ExtTextOutW with ETO_OPAQUE and no text, which
    // fills it with the background colour. Row y gets the blend y / height, so with a height of 4
    // the weights are 0, 1/4, 2/4 and 3/4: the top row is exactly `top`, and the last row stops
    // one step short of `bottom`.
    for (long y = 0; y < height; ++y) {
        const RECT row{rect.left, rect.top + y, rect.right, rect.top + y + 1};
        SetBkColor(dc, blend(top, bottom, y, height));
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &row, nullptr, 0, nullptr);
    }
    // Restoring the background colour keeps later text output as it was.
    SetBkColor(dc, previous);
}

void fill(HDC dc, const RECT& rect, TColor color) {
    platform::UniqueBrush brush(CreateSolidBrush(toColorRef(color)));
    FillRect(dc, &rect, brush.get());
}

void frame(HDC dc, const RECT& rect, TColor color) {
    platform::UniqueBrush brush(CreateSolidBrush(toColorRef(color)));
    FrameRect(dc, &rect, brush.get());
}

void focusFrame(HDC dc, const RECT& rect, TColor color) {
    // Dots every second pixel; rectangles exclude their right and bottom edges, hence the - 1 on
    // the far sides.
    for (LONG x = rect.left; x < rect.right; x += 2) {
        SetPixelV(dc, x, rect.top, toColorRef(color));
        SetPixelV(dc, x, rect.bottom - 1, toColorRef(color));
    }
    for (LONG y = rect.top; y < rect.bottom; y += 2) {
        SetPixelV(dc, rect.left, y, toColorRef(color));
        SetPixelV(dc, rect.right - 1, y, toColorRef(color));
    }
}

void button(HDC dc, const RECT& rect, const TStyle& style, const ButtonState& state,
            const rtl::String& text, HFONT font) {
    const auto& b = style.Button;
    fill(dc, rect, style.Form.Color);

    RECT body = rect;
    // Shrinking by one pixel balances the + 1 in roundedRegion, so the region covers exactly
    // `rect`.
    body.right -= 1;
    body.bottom -= 1;
    const platform::UniqueRegion region = roundedRegion(body, b.Radius);
    if (!state.enabled) {
        SelectClipRgn(dc, region.get());
        fill(dc, body, b.DisabledFace);
        SelectClipRgn(dc, nullptr);
    } else if (state.pressed) {
        gradientInRegion(dc, region.get(), body, b.PressedTop, b.PressedBottom);
    } else if (state.hot) {
        gradientInRegion(dc, region.get(), body, b.HotTop, b.HotBottom);
    } else {
        gradientInRegion(dc, region.get(), body, b.FaceTop, b.FaceBottom);
    }

    // The border is chosen by priority: disabled first, then default or focused, then hot, then
    // plain.
    TColor border = b.Border;
    if (!state.enabled)
        border = b.DisabledBorder;
    else if (state.isDefault || state.focused)
        border = b.DefaultBorder;
    else if (state.hot)
        border = b.HotBorder;
    frameRegion(dc, region.get(), border);
    if (state.enabled && state.isDefault) {
        // The default button carries a second ring, as the classic look has it.
        RECT inner = body;
        InflateRect(&inner, -1, -1);
        // The inner ring is one pixel inside, with a radius one smaller that never drops below
        // zero.
        const platform::UniqueRegion innerRegion = roundedRegion(inner, std::max(0, b.Radius - 1));
        frameRegion(dc, innerRegion.get(), border);
    }

    RECT textRect = rect;
    // Pressed text shifts one pixel right and down.
    if (state.pressed) OffsetRect(&textRect, 1, 1);
    caption(dc, textRect, text, font, state.enabled ? b.Text : style.Form.DisabledText,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | (state.hidePrefix ? DT_HIDEPREFIX : 0));

    if (state.focused && state.enabled) {
        RECT focus = rect;
        // The dotted focus frame sits four pixels inside the button.
        InflateRect(&focus, -4, -4);
        focusFrame(dc, focus, b.Focus);
    }
}

void checkBox(HDC dc, const RECT& rect, const TStyle& style, const CheckState& state,
              const rtl::String& text, HFONT font) {
    const auto& c = style.CheckBox;
    fill(dc, rect, style.Form.Color);

    const int size = c.BoxSize;
    // Centres the box vertically: a rect from 0 to 20 with a size of 13 gives top = (20 - 13) / 2
    // = 3.
    const int top = rect.top + (rect.bottom - rect.top - size) / 2;
    const RECT box{rect.left, top, rect.left + size, top + size};
    if (state.enabled) {
        // Pressing swaps the gradient's ends, so the box looks sunken.
        verticalGradient(dc, box, state.pressed ? c.BoxBottom : c.BoxTop,
                         state.pressed ? c.BoxTop : c.BoxBottom);
    } else {
        fill(dc, box, style.Button.DisabledFace);
    }
    frame(dc, box,
          !state.enabled ? style.Button.DisabledBorder : (state.hot ? c.HotBorder : c.Border));

    if (state.checked) {
        // A tick, two pixels thick, inside a two-pixel margin.
        const TColor color = state.enabled ? c.Check : style.Form.DisabledText;
        platform::UniquePen pen(CreatePen(PS_SOLID, 2, toColorRef(color)));
        platform::SelectedObject selectedPen(dc, pen.get());
        // With a size of 13, inner = 7 and the points relative to the box are (3,6), (5,9) and
        // (10,3).
        const int m = 3, inner = size - 2 * m;
        const POINT tick[] = {{box.left + m, box.top + m + inner / 2},
                              {box.left + m + inner / 3, box.top + m + inner - 1},
                              {box.left + size - m, box.top + m}};
        Polyline(dc, tick, 3);
    }

    RECT textRect = rect;
    textRect.left = box.right + 5;
    // Copied before any drawing, so the focus frame below can measure the caption from the same
    // starting rectangle.
    RECT measured = textRect;
    caption(dc, textRect, text, font, state.enabled ? style.Form.Text : style.Form.DisabledText,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | (state.hidePrefix ? DT_HIDEPREFIX : 0));
    if (state.focused && state.enabled) {
        platform::SelectedObject selected(dc, font);
        DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()),
                  &measured, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
        const int height = measured.bottom - measured.top;
        // Puts two pixels of padding beside the measured text, never past the control's right
        // edge, and one pixel above and below, centred vertically like the caption.
        RECT focus{textRect.left - 2, rect.top + (rect.bottom - rect.top - height) / 2 - 1,
                   std::min(measured.right + 2, rect.right), 0};
        focus.bottom = focus.top + height + 2;
        focusFrame(dc, focus, style.Button.Focus);
    }
}

void editFrame(HDC dc, const RECT& outer, const RECT& inner, const TStyle& style, bool enabled,
               bool hot, bool focused) {
    const auto& e = style.Edit;
    const TColor background = enabled ? e.Color : e.DisabledColor;
    // The band between the border and the text area takes the field's own colour.
    platform::UniqueRegion band(CreateRectRgnIndirect(&outer));
    platform::UniqueRegion hole(CreateRectRgnIndirect(&inner));
    // The band is the outer rectangle minus the inner one, so only the ring outside the text area
    // is painted.
    CombineRgn(band.get(), band.get(), hole.get(), RGN_DIFF);
    platform::UniqueBrush brush(CreateSolidBrush(toColorRef(background)));
    FillRgn(dc, band.get(), brush.get());

    TColor border = e.Border;
    if (!enabled)
        border = style.Button.DisabledBorder;
    else if (focused)
        border = e.FocusBorder;
    else if (hot)
        border = e.HotBorder;
    // The border is drawn over the outermost pixels of the band.
    frame(dc, outer, border);
}

RECT progressBarFill(const RECT& rect, int min, int max, int position) {
    RECT bar = rect;
    InflateRect(&bar, -2, -2);  // inside the border and a one-pixel gap of track
    // long long keeps max - min and width * done from overflowing int.
    const long long range = static_cast<long long>(max) - min;
    const long long done = std::clamp<long long>(static_cast<long long>(position) - min, 0, range);
    const long long width = std::max(0L, bar.right - bar.left);
    // A rect 104 wide leaves a bar 100 wide; with min 0, max 200 and position 50 the fill is 100 *
    // 50 / 200 = 25 pixels. A range of zero or less gives an empty bar.
    bar.right = bar.left + static_cast<LONG>(range > 0 ? width * done / range : 0);
    return bar;
}

void progressBar(HDC dc, const RECT& rect, const TStyle& style, int min, int max, int position) {
    const auto& p = style.ProgressBar;
    frame(dc, rect, p.Border);
    RECT track = rect;
    InflateRect(&track, -1, -1);
    fill(dc, track, p.Track);

    const RECT bar = progressBarFill(rect, min, max, position);
    // An empty bar has nothing to draw and no edge.
    if (bar.right <= bar.left) return;
    verticalGradient(dc, bar, p.BarTop, p.BarBottom);
    RECT edge = bar;
    // The bar's last column is drawn in the edge colour.
    edge.left = edge.right - 1;
    fill(dc, edge, p.BarEdge);
}

OffscreenCanvas::OffscreenCanvas(HDC target, const RECT& rect)
    : target_(target),
      rect_(rect),
      memory_(CreateCompatibleDC(target)),
      bitmap_(CreateCompatibleBitmap(target, std::max(1L, rect.right - rect.left),
                                     std::max(1L, rect.bottom - rect.top))) {
    // The DC's previous bitmap is kept so the destructor can put it back.
    previousBitmap_ = SelectObject(memory_.get(), bitmap_.get());
    // Moving the window origin lets callers draw in the target's coordinates: with rect.left at
    // 50, drawing at x = 50 lands in bitmap column 0.
    SetWindowOrgEx(memory_.get(), rect.left, rect.top, nullptr);
}

OffscreenCanvas::~OffscreenCanvas() {
    // Resetting the origin makes source point (0,0) in the BitBlt the bitmap's corner.
    SetWindowOrgEx(memory_.get(), 0, 0, nullptr);
    BitBlt(target_, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top,
           memory_.get(), 0, 0, SRCCOPY);
    // Puts back the bitmap the DC held at creation, so bitmap_ is no longer selected when it is
    // released.
    SelectObject(memory_.get(), previousBitmap_);
}

}  // namespace ui::paint
