#pragma once
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QKeyEvent;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolButton;
class TDirectoryListBox;
class TDriveComboBox;
namespace platform {
class TGauge;
class TPanel;
class UnzipArchive;
} // namespace platform

// Full path of the archive the zip utility shows; the opener sets it before showing the window.
extern QString ZipFileName;

// The zip utility: lists the archive ZipFileName in a source list, lets the user move entries
// into a destination list, pick or make a target directory, and extracts the destination
// entries there, one library call per entry. Made once; each opening shows it again.
class TZipView : public QDialog {
    Q_OBJECT
public:
    // The window alone; its controls are made when it is first shown (or by ensureControls),
    // the directory panel starting on the directory that is current now.
    explicit TZipView(QWidget* parent = nullptr);
    ~TZipView() override;

    // Makes the controls, once.
    void ensureControls();
    void setVisible(bool visible) override;

    // Shows the window modally and returns when the user closes it.
    int ShowModal();

    void FormShow();
    void FormActivate();
    void FormClose();
    void IncludeBtnClick();
    void IncAllBtnClick();
    void ExcludeBtnClick();
    void ExcAllBtnClick();
    void Extract1Click();
    void ExtractTo1Click();
    void OkClick();
    void newdirClick();
    void dlb2Change();
    void driveChange();
    void Button3Click();

    // Appends the selected lines of List to Lines, last first, and deletes them from List.
    void MoveSelected(QListWidget* List, QListWidget* Lines);
    // Lowest index of a selected line; -1 when none is.
    int GetFirstSelection(QListWidget* List) const;
    // Focuses List, adds line Index (kept within the list) to its selection, then SetButtons.
    void SetItem(QListWidget* List, int Index);
    // The glyph buttons by the lists' contents.
    void SetButtons();
    // Extracts every destination line into the target directory.
    void UnZip();
    // Label3 := the target directory.
    void ExtractTo();

    QLabel* SrcLabel = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* Listbox1 = nullptr;
    QToolButton* IncludeBtn = nullptr;
    QToolButton* IncAllBtn = nullptr;
    platform::TGauge* Gauge1 = nullptr;
    QToolButton* ExAllBtn = nullptr;
    QToolButton* ExcludeBtn = nullptr;
    QLabel* DstLabel = nullptr;
    QListWidget* Listbox2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    platform::TPanel* Panel1 = nullptr;
    QPushButton* newdir = nullptr;
    TDirectoryListBox* dlb2 = nullptr;
    TDriveComboBox* drive = nullptr;
    QLabel* DirName = nullptr;
    QPushButton* Ok = nullptr;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* Options1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* ExtractTo1 = nullptr;
    QAction* Extract1 = nullptr;
    QAction* Exit1 = nullptr;

    // The area below the menu bar that holds the controls (375 x 399).
    QWidget* ClientArea = nullptr;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Escape closes the directory panel when it is open, else the window (as "E&xit").
    void keyPressEvent(QKeyEvent* event) override;
    // While the directory panel is open Tab goes round its controls only: it covers the rest.
    bool focusNextPrevChild(bool next) override;
    // In the source list Enter or Insert moves the current line down (Include); in the
    // destination list Delete moves it back (Exclude).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createDirectoryPanel();
    void createMenu();
    void connectHandlers();
    struct LineResult {
        int code = 0;
        bool targetEntered = true;
        bool extracted = false;
        QString failure;  // the entry's name and what happened
    };
    LineResult extractLine(const QString& line, const QString& target, const std::function<void()>& pump);
    struct Problem {
        int code = 0;
        QString text;  // the code's headline, the entry's name and what happened
    };
    void reportOutcome(std::vector<Problem> problems, int extracted, int count);
    void centreOnScreen();
    // Hides the directory panel and gives the focus back to where it was before it opened.
    void closeDirectoryPanel();
    QPointer<QWidget> focusBeforePanel_;

    bool activatePending_ = false;  // FormActivate runs once per opening
    bool extracting_ = false;       // an extraction runs: the window stays open
    QString startDirectory_;        // where the directory panel starts
    // The archive shown: opened by the listing, kept for the extractions, closed with the window.
    std::unique_ptr<platform::UnzipArchive> archive_;
};

// The zip utility window, set while it exists.
extern TZipView* ZipView;
