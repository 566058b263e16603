#pragma once
// Dialogs: the message dialog of the UI layer, and the shell's folder and save dialogs.
//
// The message dialog is a form of ours (drawn in the style in force): an icon, the text, and a
// row of buttons with captions of the caller's choosing, one of them the default (Enter) and
// one the cancel button (Escape and the close box). It is modal: the program's other windows
// are disabled while it is open, and it is centred on the screen. An access key ("&Ja" -> J)
// presses its button.
//
//   if (MessageDlg(u"Weiter?", TMsgDlgType::mtConfirmation, {mbYes, mbCancel}, 0, 1) == mrYes)

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <vector>

#include "rtl/Component.h"
#include "ui/Controls.h"

namespace ui {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

struct TMsgDlgButton {
    String Caption;  // "&" marks the access key
    TModalResult Result;
};

inline const TMsgDlgButton mbYes{u"&Ja", mrYes};
inline const TMsgDlgButton mbNo{u"&Nein", mrNo};
inline const TMsgDlgButton mbOK{u"OK", mrOk};
inline const TMsgDlgButton mbCancel{u"Abbrechen", mrCancel};
inline const TMsgDlgButton mbClose{u"S&chließen", mrClose};

// The caption a dialog type gets: "Warnung", "Fehler", "Information", "Bestätigen", and the
// application title for mtCustom.
String MsgDlgCaption(TMsgDlgType DlgType);

// Shows the message dialog and returns the result of the button pressed. `DefaultButton` and
// `CancelButton` index into `Buttons` (-1: none). Closing the box answers like the cancel
// button, or with mrCancel when there is none. The text breaks into lines at its line breaks
// (a carriage return alone is one) and, where it is too wide, between words.
TModalResult MessageDlg(const String& Msg, TMsgDlgType DlgType,
                        const std::vector<TMsgDlgButton>& Buttons, int DefaultButton,
                        int CancelButton = -1);
// The same with a caption of the caller's choosing.
TModalResult MessageDlgWithCaption(const String& Caption, const String& Msg, TMsgDlgType DlgType,
                                   const std::vector<TMsgDlgButton>& Buttons, int DefaultButton,
                                   int CancelButton = -1);

// The shell's folder browser.
enum TBrowseOption : std::uint8_t {
    odStatusAvailable = 1,  // the classic browser shows a status line with the selected path
    odNewDialogStyle = 2,   // the newer, resizable browser with a button for a new folder
};
using TBrowseOptions = std::uint8_t;
enum class TFolderDialogPosition { fpDefault, fpScreenCenter };

class TBrowseForFolderDialog : public rtl::TComponent {
  public:
    explicit TBrowseForFolderDialog(rtl::TComponent* AOwner = nullptr);

    // The instruction above the folder tree.
    const String& Text() const { return FText; }
    void SetText(const String& Text) { FText = Text; }
    // Before Execute, the folder selected as the dialog opens (none when empty); after a
    // confirmed Execute, the choice: its parsing name, which for a folder on disk is its path.
    const String& Folder() const { return FFolder; }
    void SetFolder(const String& Folder) { FFolder = Folder; }
    // Default: odStatusAvailable | odNewDialogStyle. The status line exists only in the
    // classic browser, that is without odNewDialogStyle.
    TBrowseOptions Options() const { return FOptions; }
    void SetOptions(TBrowseOptions Options) { FOptions = Options; }
    // Default: fpScreenCenter.
    void SetPosition(TFolderDialogPosition Position) { FPosition = Position; }

    // Shows the dialog, the tree starting at the desktop; the program's windows are disabled
    // until it closes, then the window that was active is active again. True when the user
    // confirmed a choice; false when they cancelled (Folder then stays as it was).
    bool Execute();

  private:
    static int CALLBACK callback(HWND dialog, UINT msg, LPARAM param, LPARAM self);
    void showStatus(HWND dialog, LPCITEMIDLIST item);

    String FText;
    String FFolder;
    TBrowseOptions FOptions = odStatusAvailable | odNewDialogStyle;
    TFolderDialogPosition FPosition = TFolderDialogPosition::fpScreenCenter;
};

// The folder dialog for one call, made and released here: `Text` above the tree, `Directory`
// selected at the start and replaced by the choice when the user confirms. AllowCreate picks
// the newer browser with its new-folder button; without it, the classic one with a status line.
bool BrowseForFolder(const String& Text, bool AllowCreate, String& Directory);

// The shell's dialog for choosing a file to save. Options: the read-only box is hidden and the
// dialog can be resized; no question before an existing file is chosen.
class TSaveDialog : public rtl::TComponent {
  public:
    // Owned by a form, the dialog is modal to that form; otherwise to the active window.
    explicit TSaveDialog(rtl::TComponent* AOwner);

    const String& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const String& InitialDir) { FInitialDir = InitialDir; }
    const String& Title() const { return FTitle; }
    void SetTitle(const String& Title) { FTitle = Title; }
    // Before Execute the proposed name; after a confirmed Execute the chosen file's path.
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& FileName) { FFileName = FileName; }
    // Pairs of description and pattern separated by "|" ("Archive|*.inst"); empty: none.
    void SetFilter(const String& Filter) { FFilter = Filter; }
    // Appended to a typed name without extension; empty: nothing is appended.
    void SetDefaultExt(const String& DefaultExt) { FDefaultExt = DefaultExt; }

    // True when the user chose a file, false when they cancelled. Raises rtl::Exception when
    // the system cannot show the dialog (for example, for a proposed name it rejects).
    bool Execute();

  private:
    String FInitialDir, FTitle, FFileName, FFilter, FDefaultExt;
};

}  // namespace ui
