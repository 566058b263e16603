#pragma once
// TInstallerMainForm: the installer's one window.
//
// From top to bottom the user sees the label "Installationsverzeichnis:", the installation
// folder field with its "..." button, the progress bar, and in one row the button
// "Installieren " and the check box "Verknüpfung auf dem Desktop erstellen". The window also
// carries the hidden tools of the packaging step (source folder and archive file fields with
// their "..." buttons, two packing buttons, the file label); nobody can reach them, but shown,
// they work. The window keeps all of its state in its controls.
//
// Life of the window: made with the values of its form description (the constructor); FormShow
// applies both enabling rules just before it becomes visible ("Installieren " starts
// disabled); at the first activation FormActivate fills in the proposals: the common
// application data folder + "\SOLVAMIRENT_P", and the program's own folder +
// "XVT_SETUP.inst" for the hidden archive field. Later activations change nothing, so what the
// user typed or chose stays.

#include <cstdint>

#include "rtl/Component.h"
#include "rtl/Text.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Timer.h"

namespace app {

using rtl::String;
using rtl::TObject;

class TInstallerMainForm : public ui::TForm {
  public:
    explicit TInstallerMainForm(rtl::TComponent* AOwner);

    // The controls in the order of their declaration, which their window IDs follow
    // (btnCompress 100, btnUnCompress 101, ... Button1 115).
    ui::TButton* btnCompress;      // "&Compress", hidden: packs the source folder
    ui::TButton* btnUnCompress;    // "Installieren ": the install command
    ui::TLabel* Label1;            // "Source folder:", hidden
    ui::TEdit* edSrcFolder;        // hidden: the folder to pack
    ui::TLabel* Label2;            // "Installationsverzeichnis:"
    ui::TEdit* edDestFolder;       // the installation folder
    ui::TLabel* Label3;            // "Destination file:", hidden
    ui::TEdit* edFilename;         // hidden: the archive file, read and written
    ui::TProgressBar* pbProgress;  // progress within the current file
    ui::TLabel* lblFilename;       // hidden: the file being packed or unpacked
    ui::TButton* btnSrc;           // "...", hidden: choose the source folder
    ui::TButton* btnDestFile;      // "...", hidden: choose the archive file
    ui::TButton* btnDestFolder;    // "...": choose the installation folder
    ui::TBitBtn* BitBtn1;          // "ADD LNK", hidden: the shortcut command
    ui::TCheckBox* cb_1;           // "Verknüpfung auf dem Desktop erstellen", ticked
    ui::TButton* Button1;          // "Button1", hidden: packs like btnCompress, ungoverned
    ui::TTimer* Timer1;            // 3000 ms, no handler: it never runs

    // The install command: unpack the archive into the installation folder, shortcuts, the
    // question whether to start the product, end.
    void btnUnCompressClick(TObject* Sender);
    // The shortcut command: links to the product in Quick Launch, on the Desktop and in the
    // Programs folder.
    void BitBtn1Click(TObject* Sender);
    // The packaging command (both buttons alike): pack the source folder into the archive file.
    void btnCompressClick(TObject* Sender);
    void Button1Click(TObject* Sender);
    // Choose the source folder (classic folder dialog, no new folders).
    void btnSrcClick(TObject* Sender);
    // Choose the archive file (save dialog).
    void btnDestFileClick(TObject* Sender);
    // Choose the installation folder (folder dialog that can make new folders).
    void btnDestFolderClick(TObject* Sender);
    // Packaging rule: btnCompress is enabled exactly when edSrcFolder names an existing folder
    // and edFilename is not empty.
    void edSrcFolderChange(TObject* Sender);
    // Install rule: "Installieren " is enabled exactly when edDestFolder is not empty.
    void edDestFolderChange(TObject* Sender);
    // Applies both enabling rules.
    void FormShow(TObject* Sender);
    // Fills in the proposed installation folder and archive path.
    void FormActivate(TObject* Sender);

  protected:
    const wchar_t* windowClassName() const override { return L"TInstallerMainForm"; }

  private:
    // Bound by the commands to the archive component's events for one run.
    void ShowProgress(TObject* Sender, std::int32_t Position, std::int32_t Total);
    void ShowDecompressingFile(TObject* Sender, const String& FileName, bool& WriteFile);
    void ShowCompressingFile(TObject* Sender, const String& FileName);

    // The unpacking part of the install command, and the packaging command that both packing
    // buttons run.
    void unpackArchive();
    void compressSourceFolder();

    template <class Control>
    Control* place(const char16_t* name, int left, int top, int width, int height, int tabOrder);
};

// The window's one instance, made at start-up by Application->CreateForm.
extern TInstallerMainForm* InstallerMainForm;

}  // namespace app
