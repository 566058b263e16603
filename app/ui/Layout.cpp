/*
 * Implements the window-free layout rules: the anchor rule worked out one axis at a time, the Tab
 * and Shift+Tab search over the tab stops sorted by TabOrder, and the default title cut from the
 * program path. The functions share no state and may be called in any order.
 */
#include "ui/Layout.h"

#include <windows.h>

#include <algorithm>
#include <numeric>

namespace ui {

namespace {

// One axis of the anchor rule: returns the new start and length.
std::pair<int, int> anchorAxis(int start, int length, bool nearSide, bool farSide, int delta) {
    // Anchored to both sides the length takes the whole change but never drops below zero: a width
    // of 100 in a parent that shrinks by 150 gives 0.
    if (nearSide && farSide) return {start, std::max(0, length + delta)};
    if (farSide) return {start + delta, length};
    // Anchored to neither side the control moves by half the change, and integer division cuts
    // toward zero, so a change of -5 moves it by -2.
    if (!nearSide) return {start + delta / 2, length};
    return {start, length};
}

}  // namespace

TBounds anchoredBounds(const TBounds& design, TAnchors anchors, int designWidth, int designHeight,
                       int width, int height) {
    const auto [left, w] = anchorAxis(design.Left, design.Width, anchors & akLeft,
                                      anchors & akRight, width - designWidth);
    const auto [top, h] = anchorAxis(design.Top, design.Height, anchors & akTop, anchors & akBottom,
                                     height - designHeight);
    return {left, top, w, h};
}

int nextTabStop(const std::vector<TTabStop>& controls, int current, bool forward) {
    std::vector<int> order(controls.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps controls with equal TabOrder in their index order, so ties are visited
    // in the order of `controls`.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return controls[a].TabOrder < controls[b].TabOrder; });
    if (!forward) std::reverse(order.begin(), order.end());

    const auto at = std::find(order.begin(), order.end(), current);
    // With `current` at -1 or not found, the search begins at the first control in order.
    // Otherwise it begins just after `current`, which then comes last, so a lone focusable
    // `current` returns itself.
    const size_t start = at == order.end() ? 0 : (at - order.begin()) + 1;
    for (size_t step = 0; step < order.size(); ++step) {
        const int candidate = order[(start + step) % order.size()];
        if (controls[candidate].CanFocus) return candidate;
    }
    return -1;
}

String defaultApplicationTitle(const String& exePath) {
    // When there is no backslash, npos + 1 wraps to 0 and the whole path is kept. When there is no
    // full stop, find gives npos and the whole name is kept.
    String title = exePath.substr(exePath.find_last_of(u'\\') + 1);
    title = title.substr(0, title.find(u'.'));
    if (title.size() > 1) {
        // CharLowerBuffW knows every letter of Unicode, not only the ASCII ones.
        CharLowerBuffW(reinterpret_cast<wchar_t*>(title.data() + 1),
                       static_cast<DWORD>(title.size() - 1));
    }
    return title;
}

}  // namespace ui
