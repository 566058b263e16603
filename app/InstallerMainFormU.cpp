#include "InstallerMainFormU.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "Folders.h"
#include "InstallChecks.h"
#include "ProgressBarScale.h"
#include "archive/Streams.h"
#include "archive/ZlibArchiver.h"
#include "rtl/Events.h"
#include "shell/ShellLinks.h"
#include "ui/Dialogs.h"
#include "ui/Layout.h"
#include "platform/Paths.h"
#include "platform/WinHandles.h"

namespace app {

TInstallerMainForm* InstallerMainForm = nullptr;

namespace {

using rtl::bindEvent;

// The fixed texts of the install command.
constexpr char16_t kProgramFile[] = u"\\SOLVAMIRENT_P.EXE";
constexpr char16_t kShortcutDescription[] = u"SolvaMirent(P)";
// Two sentences on two lines: the break is a carriage return alone.
constexpr char16_t kConfirmation[] =
    u"Installation ist abgeschlossen!\r Soll die Anwendung jetzt geöffnet werden?";

// A command's archive component and the wait cursor, as one protected block: the component is
// made first, then the cursor becomes the hourglass; however the command ends, the component is
// released, the default cursor comes back, and the keys and clicks that arrived while the
// command kept the message loop waiting are dropped (else the next box would take them as its
// answer).
class BusyArchiver {
  public:
    BusyArchiver() : archiver_(std::make_unique<archive::TZlibArchiver>(nullptr)) {
        ui::Screen->SetCursor(ui::crHourGlass);
    }
    BusyArchiver(const BusyArchiver&) = delete;
    BusyArchiver& operator=(const BusyArchiver&) = delete;
    ~BusyArchiver() {
        archiver_.reset();
        ui::Screen->SetCursor(ui::crDefault);
        ui::Application->DiscardInput();
    }
    archive::TZlibArchiver* operator->() const { return archiver_.get(); }

  private:
    std::unique_ptr<archive::TZlibArchiver> archiver_;
};

// The folder test of the packaging rule. It follows links: a link (reparse point) to a folder
// counts only when its target can be opened. A path whose attributes cannot be read counts as
// a folder, unless the reason is one that says the path is not there (so a folder that denies
// access still counts).
bool folderExists(const String& path) {
    const DWORD attributes = GetFileAttributesW(rtl::wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        switch (GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_NOT_READY:
            case ERROR_BAD_NETPATH:
            case ERROR_BAD_NET_NAME:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_PATHNAME:
                return false;
            default:
                return true;
        }
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    const platform::UniqueKernelHandle target(platform::adoptFileHandle(
        CreateFileW(rtl::wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    return static_cast<bool>(target);
}

}  // namespace

template <class Control>
Control* TInstallerMainForm::place(const char16_t* name, int left, int top, int width, int height,
                                   int tabOrder) {
    auto* control = new Control(this);
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    control->SetTabOrder(tabOrder);
    return control;
}

// The form description: every value as the window is made.
TInstallerMainForm::TInstallerMainForm(rtl::TComponent* AOwner) : ui::TForm(AOwner) {
    SetCaption(u"SolvaMirent (P) - Installation");
    SetBorderStyle(ui::TBorderStyle::bsSingle);
    SetDesignedPlace(306, 160);
    SetPosition(ui::TPosition::poScreenCenter);
    SetClientSize(536, 156);
    SetFont(u"MS Shell Dlg 2", -11);  // pixels as they stand: the form is not scaled
    SetOnShow(bindEvent(this, &TInstallerMainForm::FormShow));
    SetOnActivate(bindEvent(this, &TInstallerMainForm::FormActivate));

    btnCompress = place<ui::TButton>(u"btnCompress", 8, 119, 75, 25, 6);
    btnCompress->SetCaption(u"&Compress");
    btnCompress->SetVisible(false);
    btnCompress->SetOnClick(bindEvent(this, &TInstallerMainForm::btnCompressClick));

    btnUnCompress = place<ui::TButton>(u"btnUnCompress", 8, 88, 75, 25, 7);
    btnUnCompress->SetCaption(u"Installieren ");
    btnUnCompress->SetEnabled(false);
    btnUnCompress->SetOnClick(bindEvent(this, &TInstallerMainForm::btnUnCompressClick));

    Label1 = place<ui::TLabel>(u"Label1", 8, 217, 68, 13, -1);
    Label1->SetCaption(u"Source folder:");
    Label1->SetVisible(false);

    edSrcFolder = place<ui::TEdit>(u"edSrcFolder", 8, 233, 488, 21, 0);
    edSrcFolder->SetAnchors(ui::akLeft | ui::akTop | ui::akRight);
    edSrcFolder->SetText(u"C:\\XVT_INSTALL\\XVT");
    edSrcFolder->SetVisible(false);

    Label2 = place<ui::TLabel>(u"Label2", 8, 10, 115, 13, -1);
    Label2->SetCaption(u"Installationsverzeichnis:");

    edDestFolder = place<ui::TEdit>(u"edDestFolder", 8, 29, 488, 21, 4);
    edDestFolder->SetAnchors(ui::akLeft | ui::akTop | ui::akRight);

    Label3 = place<ui::TLabel>(u"Label3", 8, 176, 75, 13, -1);
    Label3->SetCaption(u"Destination file:");
    Label3->SetVisible(false);

    edFilename = place<ui::TEdit>(u"edFilename", 8, 192, 488, 21, 2);
    edFilename->SetAnchors(ui::akLeft | ui::akTop | ui::akRight);
    edFilename->SetText(u"C:\\XVT_INSTALL\\XVT_Compressed\\XVT_SETUP");
    edFilename->SetVisible(false);

    pbProgress = place<ui::TProgressBar>(u"pbProgress", 8, 58, 488, 21, 8);

    lblFilename = place<ui::TLabel>(u"lblFilename", 8, 121, 31, 13, -1);
    lblFilename->SetAnchors(ui::akLeft | ui::akBottom);
    lblFilename->SetCaption(u"Ready");
    lblFilename->SetVisible(false);

    btnSrc = place<ui::TButton>(u"btnSrc", 501, 233, 21, 21, 1);
    btnSrc->SetAnchors(ui::akTop | ui::akRight);
    btnSrc->SetCaption(u"...");
    btnSrc->SetVisible(false);
    btnSrc->SetOnClick(bindEvent(this, &TInstallerMainForm::btnSrcClick));

    btnDestFile = place<ui::TButton>(u"btnDestFile", 501, 192, 21, 21, 3);
    btnDestFile->SetAnchors(ui::akTop | ui::akRight);
    btnDestFile->SetCaption(u"...");
    btnDestFile->SetVisible(false);
    btnDestFile->SetOnClick(bindEvent(this, &TInstallerMainForm::btnDestFileClick));

    btnDestFolder = place<ui::TButton>(u"btnDestFolder", 501, 29, 21, 21, 5);
    btnDestFolder->SetAnchors(ui::akTop | ui::akRight);
    btnDestFolder->SetCaption(u"...");
    btnDestFolder->SetOnClick(bindEvent(this, &TInstallerMainForm::btnDestFolderClick));

    BitBtn1 = place<ui::TBitBtn>(u"BitBtn1", 89, 88, 75, 25, 9);
    BitBtn1->SetCaption(u"ADD LNK");
    BitBtn1->SetVisible(false);
    BitBtn1->SetOnClick(bindEvent(this, &TInstallerMainForm::BitBtn1Click));

    cb_1 = place<ui::TCheckBox>(u"cb_1", 256, 93, 240, 17, 10);
    cb_1->SetCaption(u"Verknüpfung auf dem Desktop erstellen");
    cb_1->SetChecked(true);

    Button1 = place<ui::TButton>(u"Button1", 152, 128, 75, 25, 11);
    Button1->SetCaption(u"Button1");
    Button1->SetVisible(false);
    Button1->SetOnClick(bindEvent(this, &TInstallerMainForm::Button1Click));

    Timer1 = new ui::TTimer(this);
    Timer1->SetInterval(3000);

    // The change handlers are bound last, as the form reader does: the texts above are the
    // form's values, not changes.
    edSrcFolder->SetOnChange(bindEvent(this, &TInstallerMainForm::edSrcFolderChange));
    edDestFolder->SetOnChange(bindEvent(this, &TInstallerMainForm::edDestFolderChange));
    edFilename->SetOnChange(bindEvent(this, &TInstallerMainForm::edSrcFolderChange));
}

void TInstallerMainForm::FormShow(TObject* Sender) {
    edSrcFolderChange(Sender);
    edDestFolderChange(Sender);
}

void TInstallerMainForm::FormActivate(TObject*) {
    // Each assignment runs its field's enabling rule.
    edDestFolder->SetText(shell::GetSpecialFolderPath(CSIDL_COMMON_APPDATA) + u"\\SOLVAMIRENT_P");
    edFilename->SetText(platform::folderPart(ui::Application->ExeName()) + u"XVT_SETUP.inst");
}

void TInstallerMainForm::edDestFolderChange(TObject*) {
    btnUnCompress->SetEnabled(!edDestFolder->Text().empty());
}

void TInstallerMainForm::edSrcFolderChange(TObject*) {
    btnCompress->SetEnabled(folderExists(edSrcFolder->Text()) && !edFilename->Text().empty());
}

void TInstallerMainForm::btnDestFolderClick(TObject*) {
    String folder = edDestFolder->Text();
    if (ui::BrowseForFolder(u"Installationsordner wählen:", true, folder)) {
        edDestFolder->SetText(folder);
    }
}

void TInstallerMainForm::btnSrcClick(TObject*) {
    String folder = edSrcFolder->Text();
    if (ui::BrowseForFolder(u"Quellordner wählen:", false, folder)) edSrcFolder->SetText(folder);
}

void TInstallerMainForm::btnDestFileClick(TObject*) {
    const std::unique_ptr<ui::TSaveDialog> dialog(new ui::TSaveDialog(this));
    dialog->SetInitialDir(u".");
    dialog->SetTitle(u"Select destination file");
    dialog->SetFileName(edFilename->Text());
    if (dialog->Execute()) edFilename->SetText(dialog->FileName());
}

// The install command: unpack, shortcuts, the question, start, end. An error anywhere leaves it
// at once and is shown by the application's default handling; the window stays open.
void TInstallerMainForm::btnUnCompressClick(TObject*) {
    unpackArchive();
    pbProgress->SetPosition(0);  // the maximum stays at the last file's size: the bar shows empty
    if (cb_1->Checked()) BitBtn1->Click();
    lblFilename->SetCaption(u"Installation abgeschlossen");
    const ui::TModalResult answer = ui::MessageDlg(kConfirmation, ui::TMsgDlgType::mtConfirmation,
                                                   {ui::mbYes, ui::mbCancel}, 0, 1);
    if (answer == ui::mrYes) {
        // The product inherits the installer's current folder; what the shell makes of a
        // program that is not there is the shell's business.
        ShellExecuteW(nullptr, L"open", rtl::wide(edDestFolder->Text() + kProgramFile), nullptr,
                      nullptr, SW_SHOWNORMAL);
    }
    ui::Application->Terminate();
}

void TInstallerMainForm::unpackArchive() {
    const BusyArchiver archiver;
    lblFilename->SetCaption(u"");
    pbProgress->SetPosition(0);
    archiver->SetOnProgress(bindEvent(this, &TInstallerMainForm::ShowProgress));
    archiver->SetOnDecompressingFile(bindEvent(this, &TInstallerMainForm::ShowDecompressingFile));

    // The archive is opened here, as DecompressFile would open it (read sharing, the same file
    // open error), so that the installation folder is made and secured only once there is
    // something to unpack and the install can finish: a missing archive creates nothing, an
    // empty one no folder, one with a path too long or too big for the disk nothing either.
    archive::TFileStream archiveFile(edFilename->Text(), archive::TFileMode::OpenRead,
                                     platform::Share::Read);
    const String folder = edDestFolder->Text();
    if (archiveFile.Size() > 0) {
        // Up to a fault in the archive: unpacking reports that where it happens, as it always has.
        std::vector<archive::ListedEntry> entries;
        archive::listArchive(edFilename->Text(),
                             [&](const archive::ListedEntry& e) { entries.push_back(e); });
        CheckPathLengths(folder, entries);
        CheckFreeSpace(folder, entries);
        PrepareInstallFolder(folder);
    }
    archiver->DecompressStream(archiveFile, folder, true, true);
}

// The shortcut command: Quick Launch, Desktop and the Programs folder, each skipped without a
// word where the registry records no folder. Errors leave at once; earlier shortcuts stay.
void TInstallerMainForm::BitBtn1Click(TObject*) {
    const String target = edDestFolder->Text() + kProgramFile;
    shell::CreateShortcut(target, shell::spQuickLaunch, u"", u"", u"", kShortcutDescription);
    shell::CreateShortcut(target, shell::spDesktop, u"", u"", u"", kShortcutDescription);
    const String programs = shell::GetProgramsFolder();
    shell::CreateShortcut(target, shell::spGivenFolder, programs, u"", u"", kShortcutDescription);
}

// Both packing buttons run the same command, step for step.
void TInstallerMainForm::btnCompressClick(TObject*) {
    compressSourceFolder();
}

void TInstallerMainForm::Button1Click(TObject*) {
    compressSourceFolder();
}

void TInstallerMainForm::compressSourceFolder() {
    // A folder that cannot be made shows up below as the failure to create the archive file;
    // an archive name without any folder fails here, before anything else.
    ForceDirectories(platform::folderPart(edFilename->Text()));
    {
        const BusyArchiver archiver;
        lblFilename->SetCaption(u"");
        pbProgress->SetPosition(0);
        // OnFileSkip stays unassigned: a file that cannot be opened is left out without a word.
        archiver->SetOnProgress(bindEvent(this, &TInstallerMainForm::ShowProgress));
        archiver->SetOnCompressingFile(bindEvent(this, &TInstallerMainForm::ShowCompressingFile));
        archiver->CompressDirectory(edSrcFolder->Text(), true, edFilename->Text());
    }
    pbProgress->SetPosition(0);
    lblFilename->SetCaption(u"Ready");
}

// Both commands report each piece of a file here. A file of 2 GiB or more arrives with a
// negative Total; progressBarValues scales it into the bar's range.
void TInstallerMainForm::ShowProgress(TObject*, std::int32_t Position, std::int32_t Total) {
    const ProgressBarValues bar = progressBarValues(Position, Total);
    pbProgress->SetMax(bar.Max);  // the maximum first: the position is held within it
    pbProgress->SetPosition(bar.Position);
    Update();
}

void TInstallerMainForm::ShowDecompressingFile(TObject*, const String& FileName, bool&) {
    lblFilename->SetCaption(FileName);
    Update();
}

void TInstallerMainForm::ShowCompressingFile(TObject*, const String& FileName) {
    lblFilename->SetCaption(FileName);
    Update();
}

}  // namespace app
