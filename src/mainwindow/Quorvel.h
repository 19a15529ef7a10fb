#pragma once
#include "platform/ui/Dialogs.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class QAction;
class QLabel;
class QShortcut;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TJustOne;
class TLEdit;
class TNStatusLine;
class TNumEdit;
class TStrEdit;
class TxFileCopy;
class TxProgExec;
class DirectoryWatch;
namespace platform {
class TImage;
class TPanel;
}

// The main window: browser column, viewing area (picture pane or editor), bands with the run
// box, the figures and the status line, and the menus. Handlers of each concern live in their
// own file: Browser.cpp, Dispatch.cpp, EditorPane.cpp, FileCommands.cpp, RunPrograms.cpp.
class TQuorvel : public QMainWindow {
    Q_OBJECT
public:
    // When the browser first reads its start directory and the start-up picture is decoded:
    // while the window is built, or once the window is on the screen (the program's start-up:
    // neither a large directory nor the picture holds the window back).
    enum class StartContent { Now, WhenShown };
    // startPaths are the paths of the command line; a later copy hands them to the running one.
    explicit TQuorvel(QWidget* parent = nullptr, const QList<QByteArray>& startPaths = {},
                      StartContent startContent = StartContent::Now);
    ~TQuorvel() override;

    // Layout, in creation order.
    platform::TPanel* toppanel = nullptr;
    TStrEdit* RunProg = nullptr;
    platform::TPanel* Panel6 = nullptr;
    platform::TPanel* Panel5 = nullptr;
    platform::TPanel* Panel4 = nullptr;
    TNStatusLine* Sl1 = nullptr;
    platform::TPanel* botpanel = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edit1 = nullptr;
    TNumEdit* Fs = nullptr;
    TNumEdit* Ds = nullptr;
    TNumEdit* Df = nullptr;
    QLabel* WeekNo = nullptr;
    platform::TPanel* filepanel = nullptr;
    TDirectoryListBox* dlb1 = nullptr;
    platform::TPanel* dcbpanel = nullptr;
    TDriveComboBox* dcb1 = nullptr;
    TFileListBox* flb1 = nullptr;
    platform::TPanel* EditPanel = nullptr;
    QToolButton* NewBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* SaveAsBtn = nullptr;
    QToolButton* CutBtn = nullptr;
    QToolButton* CopyBtn = nullptr;
    QToolButton* PasteBtn = nullptr;
    QToolButton* FindBtn = nullptr;
    QToolButton* ReplaceBtn = nullptr;
    QToolButton* GotoBtn = nullptr;
    platform::TImage* Image1 = nullptr;
    TLEdit* LEdit1 = nullptr;
    QListWidget* lb1 = nullptr;

    // Components without a window.
    platform::TSaveDialog SaveDialog1;
    TxFileCopy* xCopy = nullptr;
    TxProgExec* launchprog = nullptr;
    TJustOne* JustOne1 = nullptr;

    // MainMenu1 and the pop-up menus.
    QMenu* Files1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Options1 = nullptr;
    QAction* SetFileMask1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* FullScreen1 = nullptr;
    QAction* Normal1 = nullptr;
    QMenu* Launch1 = nullptr;
    QAction* On1 = nullptr;
    QAction* Off1 = nullptr;
    QMenu* ShowDate1 = nullptr;
    QAction* On2 = nullptr;
    QAction* Off2 = nullptr;
    QMenu* ShowTime1 = nullptr;
    QAction* On3 = nullptr;
    QAction* Off3 = nullptr;
    QMenu* Html1 = nullptr;
    QMenu* Images1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    QMenu* PopupFiles = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Move1 = nullptr;
    QAction* Rename1 = nullptr;
    QMenu* PopupImage = nullptr;
    QAction* Normal2 = nullptr;

    // Shared state.
    QString CurrentDir;       // directory of the selected file, with the trailing separator
    QString CurrentFileName;  // name of the file last double-clicked
    QString CurrentExt;       // its extension, dot included
    QString FileKind;         // "image" or empty
    std::int16_t LaunchExe = 0;
    QString EditorFileName;   // the file the editor's text belongs to

    // Start-up, views and switches.
    void FormCreate();
    void EditorOn();
    void ImageOn();
    void FullScreen1Click();
    void Normal1Click();
    void On2Click();
    void Off2Click();
    void On3Click();
    void Off3Click();
    void About1Click();
    void Exit1Click();

    // File browser (Browser.cpp).
    void dcb1Change();
    bool CheckDrive(const QString& drive);
    void dlb1Change();
    void flb1Change();
    // Reads the file list again, selecting the file named keep when it is still there and
    // keeping the current row; throws as Update does.
    void rereadFileList(const QString& keep);
    // The re-read after other programs changed the listed directory.
    void followDisk();
    void SetFileMask1Click();
    // The first read of the browser's start directory, with its figures.
    void startBrowser();
    // The picture "logo.gif" of the current directory into the picture pane.
    void showStartUpPicture();
    // Label1's "Files=" count, with the name field beside it moved to keep the count whole.
    void showFileCount(qsizetype count);

    // Opening a file by type (Dispatch.cpp).
    void flb1DblClick();
    // Decodes a picture of the picture library's types (a bare name resolved against the
    // current directory now) away from the window's thread; the pane keeps its picture until
    // the new one is there, and a picture asked for later wins. What went wrong, or that the
    // picture is incomplete, goes to the status line.
    void loadLibraryPicture(const QString& fileName, int flag);
    // True while a picture asked for is still being decoded.
    bool pictureLoading() const { return picturesAsked_ != picturesDone_; }

    // Ending on SIGTERM and SIGHUP (KeptText.cpp): from the program's start on, such a signal
    // keeps an unsaved text and ends the program as a close would.
    void followTerminationSignals();
    void endOnSignal();
    void quitMainLoop();
    // Writes the editor's text, when it is modified, into keptTextDirectory() and lists it for
    // the next start; its path, empty when there was nothing to keep. Throws platform::Error.
    QString keepUnsavedText();
    // Asks whether to open each text kept so, once.
    void offerKeptText();
    static QString keptTextDirectory();

    // Editor pane (EditorPane.cpp).
    void OpenInEditor(const QString& path);
    void NewBtnClick();
    void Save1Click();
    void SaveAsBtnClick();
    // Each gives whether the text was saved.
    bool SaveAs();
    // True when the window may close.
    bool FormClose();
    bool SaveBeforeClose();
    // When the window is activated: a file another program changed is loaded again, or told.
    void FormActivate();
    void LEdit1Change();
    void LEdit1ReadProgress();
    void CutBtnClick();
    void CopyBtnClick();
    void PasteBtnClick();
    void FindBtnClick();
    void ReplaceBtnClick();
    void GotoBtnClick();

    // File commands (FileCommands.cpp).
    void Copy1Click();
    void xCopyNotify();
    void Delete1Click();

    // Paths of the command line or handed over by a later copy (StartPaths.cpp), absolute and
    // in the file system's bytes, opened in order once no modal window is open; an error in one
    // is shown by the standard error box and the next follows.
    void OpenPaths(const QList<QByteArray>& paths);
    // A directory is shown in the browser; a file is selected in its directory and opened as a
    // double click on it would. Throws when the path does not exist or the list does not show it.
    void OpenPath(const QByteArray& path);

    // Running programs (RunPrograms.cpp).
    void LaunchProgram();
    // Starts launchprog's command line and waits; a refused start is told as refusal, in a
    // box, with the reason on the status line.
    void startAndWait(const QString& refusal);
    void RunProgDblClick();
    void launchprogAfterExec();
    void On1Click();
    void Off1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    // Tab and Shift+Tab walk one cycle through the controls shown (tabCycle).
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

private:
    QShortcut* leaveFullScreen = nullptr;   // Escape, while in full screen
    QPointer<QWidget> focusBeforeFullScreen_;  // given the focus back on leaving it

    // The controls Tab reaches, in order; hidden ones are passed over.
    std::vector<QWidget*> tabCycle() const;
    // The window's regions, which F6 and Shift+F6 step through: the run box, the browser,
    // the viewing area and the editor's buttons. Each region is entered where the focus
    // last was in it.
    std::vector<std::vector<QWidget*>> regions() const;
    void moveToRegion(bool next);
    void rememberFocus(QWidget* now);
    std::array<QPointer<QWidget>, 4> lastInRegion_;
    QMetaObject::Connection focusWatch_;
    // F10 opens the first menu of the menu bar, as in other desktop programs.
    void openMenuBar();

    // A window that start-up makes beside this one (sfmask, ZipView, AboutQuorvel), set while
    // it exists; an error naming it when there is none.
    template <class Window>
    static Window& startUpWindow(Window* window, const char* name)
    {
        if (!window)
            throwMissingWindow(name);
        return *window;
    }
    [[noreturn]] static void throwMissingWindow(const char* name);

    // The save dialog's file name field takes at most this many characters.
    static constexpr qsizetype dialogNameLength = 79;
    static QString saveAsTitle() { return QStringLiteral("Quorvel - Save File As"); }
    // Offers to save a modified text before it is dropped; true when it may go.
    bool mayDropText();
    // Asks before the text is written over a file another program changed or removed.
    bool mayWriteEditorFile();
    // Checks one of a pair of switch items and clears the other.
    static void setChecks(QAction* on, QAction* off, bool isOn);

    void createBands();
    void createRunBox();
    void createFigures();
    void createBrowserColumn();
    void createEditorButtons();
    void createViewingArea();
    void createMenus();
    void createComponents();
    void setShortcuts();
    void setHints();
    // What a screen reader reads for each control, and the order Tab takes through them.
    void setAccessibleNames();
    void setTabOrders();

    void openPendingPaths();
    void showInBrowser(const QString& directory);
    // A file handed by the desktop under another name for a picture type (photo.jpeg).
    void openHandedPicture(const QString& path);
    void pictureLoaded(quint64 request, const QImage& image, const QString& problem, const QString& name);
    quint64 picturesAsked_ = 0;
    quint64 picturesDone_ = 0;
    QList<QByteArray> startPaths_;
    QList<QByteArray> pendingPaths_;
    bool openingPaths_ = false;

    // The smallest size at which every control of the layout is whole.
    QSize layoutMinimumSize() const;

    // Fs, Label1, Ds and Df for the file list's state (Browser.cpp).
    void showBrowserFigures();

    // The name of the file selected in the list while the name field shows it, else empty;
    // moves a file to the trash, or deletes it where there is none (FileCommands.cpp).
    QString selectedFileName() const;
    // Asks, then moves the file at path (named name in the list) to the trash, or deletes it
    // for good when it cannot go there and the user agrees.
    void removeFile(const QString& path, const QString& name);
    DirectoryWatch* dirWatch_ = nullptr;
    QObject* terminationSignals_ = nullptr;
    StartContent startContent_;
    bool browserStarted_ = false;  // paths handed over wait for the first read

    // Each concern wires its own controls to its handlers.
    void connectBrowser();
    void connectDispatch();
    void connectEditorPane();
    void connectFileCommands();
    void connectRunPrograms();
};

// The main window, set while it exists.
extern TQuorvel* Quorvel;
