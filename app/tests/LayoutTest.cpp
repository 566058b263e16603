/*
 * Tests the layout helpers with tables of named cases. anchoredBounds moves a control's rectangle
 * when the client area changes size. nextTabStop walks the focusable controls in tab order and
 * wraps around. defaultApplicationTitle derives a title from the program path, and
 * platform::folderPart keeps the folder of a path. The tab-order cases use the main window's
 * controls, in declaration order, with their tab orders.
 */
#include "ui/Layout.h"

#include "platform/Paths.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// The client area grows by 480 in width and 544 in height. A left-and-right field widens 488 + 480
// = 968. A right-anchored button moves 501 + 480 = 981. A bottom-anchored label moves 121 + 544 =
// 665. With no side anchored, the control shifts by half the growth: 100 + 240 = 340 and 50 + 272
// = 322. Top and bottom grow the height to 100 + 544 = 644.
TEST(AnchoredBounds, FollowsTheAnchoredEdgesWhenTheClientAreaGrows) {
    struct Case {
        const char* what;
        TBounds design;
        TAnchors anchors;
        TBounds want;
    };
    // The main window's 536 x 156 client area maximised to 1016 x 700.
    const Case cases[] = {
        {"field stretches", {8, 29, 488, 21}, akLeft | akTop | akRight, {8, 29, 968, 21}},
        {"button keeps its distance to the right",
         {501, 29, 21, 21},
         akTop | akRight,
         {981, 29, 21, 21}},
        {"label keeps its distance to the bottom",
         {8, 121, 31, 13},
         akLeft | akBottom,
         {8, 665, 31, 13}},
        {"left and top: stays", {8, 58, 488, 21}, akLeft | akTop, {8, 58, 488, 21}},
        {"no side: centre in proportion", {100, 50, 40, 20}, 0, {340, 322, 40, 20}},
        {"top and bottom: grows", {8, 10, 50, 100}, akLeft | akTop | akBottom, {8, 10, 50, 644}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(anchoredBounds(c.design, c.anchors, 536, 156, 1016, 700), c.want) << c.what;
    }
}

// Shrinking the width to 20 would make the field 488 - 516 = -28 wide, so the width is held at 0.
TEST(AnchoredBounds, ReturnsToTheDesignWhenTheSizeComesBackAndNeverGoesNegative) {
    const TBounds field{8, 29, 488, 21};
    EXPECT_EQ(anchoredBounds(field, akLeft | akTop | akRight, 536, 156, 536, 156), field);
    EXPECT_EQ(anchoredBounds(field, akLeft | akTop | akRight, 536, 156, 20, 156).Width, 0);
}

// The main window's controls in declaration order: tab order, and whether each can take the
// focus (tab stop, visible, enabled) in the window as the user sees it.
std::vector<TTabStop> mainWindow(bool installEnabled) {
    // Each entry is the tab order (-1 for a label) and whether the control can take the focus. The
    // index into the list is the control's declaration index.
    return {
        {6, false},           // btnCompress (hidden)
        {7, installEnabled},  // btnUnCompress
        {-1, false},          // Label1
        {0, false},           // edSrcFolder (hidden)
        {-1, false},          // Label2
        {4, true},            // edDestFolder
        {-1, false},          // Label3
        {2, false},           // edFilename (hidden)
        {8, false},           // pbProgress (no tab stop)
        {-1, false},          // lblFilename
        {1, false},           // btnSrc (hidden)
        {3, false},           // btnDestFile (hidden)
        {5, true},            // btnDestFolder
        {9, false},           // BitBtn1 (hidden)
        {10, true},           // cb_1
        {11, false},          // Button1 (hidden)
    };
}

// Starting at -1 means nothing has the focus yet. Each step begins from the control reached by the
// step before.
std::vector<int> walk(const std::vector<TTabStop>& controls, bool forward, int steps) {
    std::vector<int> visited;
    int at = -1;
    for (int i = 0; i < steps; ++i)
        visited.push_back(at = nextTabStop(controls, at, forward));
    return visited;
}

// Forward from nothing starts at the lowest focusable tab order and goes 4, 5, 7, 10, then wraps
// back to 4. Backward starts at the highest, cb_1.
TEST(NextTabStop, VisitsOnlyTheFocusableControlsInTabOrderAndWrapsAround) {
    const int edDestFolder = 5, btnDestFolder = 12, btnUnCompress = 1, cb_1 = 14;
    EXPECT_EQ(walk(mainWindow(true), true, 5),
              (std::vector<int>{edDestFolder, btnDestFolder, btnUnCompress, cb_1, edDestFolder}));
    EXPECT_EQ(walk(mainWindow(true), false, 4),
              (std::vector<int>{cb_1, btnUnCompress, btnDestFolder, edDestFolder}));
    // A disabled "Installieren " is skipped.
    EXPECT_EQ(walk(mainWindow(false), true, 4),
              (std::vector<int>{edDestFolder, btnDestFolder, cb_1, edDestFolder}));
}

// -1 is the result when no control can take the focus, including for an empty list.
TEST(NextTabStop, FindsNothingWhenNoControlCanTakeTheFocus) {
    EXPECT_EQ(nextTabStop({{0, false}, {1, false}}, -1, true), -1);
    EXPECT_EQ(nextTabStop({}, -1, true), -1);
    // The only focusable control is found again from itself.
    EXPECT_EQ(nextTabStop({{0, false}, {1, true}}, 1, true), 1);
}

// Only the file name is cut at its first full stop, so "dir.v2" in the folder does not matter. A
// name that starts with a full stop gives an empty title.
TEST(DefaultApplicationTitle, CutsAtTheFirstFullStopAndLowersAllButTheFirstLetter) {
    const std::pair<String, String> cases[] = {
        {u"C:\\Setup\\setup.exe", u"setup"},
        {u"C:\\Setup\\SETUP.EXE", u"Setup"},
        {u"E:\\My.Tool.exe", u"My"},
        {u"C:\\dir.v2\\INSTALL", u"Install"},
        {u"D:\\\u00C4RGER.EXE", u"\u00C4rger"},
        {u"PROGRAM.EXE", u"Program"},
        {u"C:\\x\\.hidden", u""},
    };
    for (const auto& [path, title] : cases) {
        EXPECT_EQ(defaultApplicationTitle(path), title) << rtl::toUtf8(path);
    }
}

// A drive-relative path keeps just "E:". A name with no delimiter gives an empty folder.
TEST(ExtractFilePath, KeepsEverythingUpToTheLastDelimiterOrDriveColon) {
    const std::pair<String, String> cases[] = {
        {u"D:\\Setup\\setup.exe", u"D:\\Setup\\"},
        {u"E:\\setup.exe", u"E:\\"},
        {u"E:setup.exe", u"E:"},
        {u"setup.exe", u""},
        {u"C:\\XVT_INSTALL\\XVT_Compressed\\XVT_SETUP", u"C:\\XVT_INSTALL\\XVT_Compressed\\"},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(platform::folderPart(path), folder);
}

}  // namespace
}  // namespace ui
