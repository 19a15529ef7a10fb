/*
 * Builds the main window and steers what it shows. The constructor makes the menus, bands,
 * browser, editor buttons and viewing area, connects their handlers and then works out the
 * smallest window that fits them. The picture and the text editor share one place, and EditorOn
 * and ImageOn switch between them together with the controls that belong to each. Full screen
 * hides the browser around whichever is shown, and whether leaveFullScreen is enabled is the one
 * record of that mode. Tab follows tabCycle and F6 follows regions, helped by lastInRegion_, which
 * rememberFocus fills from each focus change. Closing goes through FormClose, which may refuse.
 */
#include "mainwindow/Quorvel.h"
#include "components/Justone.h"
#include "components/Nstatln.h"
#include "components/NumCtrl.h"
#include "components/xFCopy.h"
#include "components/xPrgExec.h"
#include "mainwindow/About.h"
#include "mainwindow/EditorGlyphs.h"
#include "platform/core/Error.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DockLayout.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Hints.h"
#include "platform/ui/Image.h"
#include "platform/ui/Panel.h"
#include "platform/pictures/PictureTypes.h"
#include "platform/editor/TLEdit.h"
#include "utilities/Utils.h"

#include <limits>
#include <sys/stat.h>

#include <cerrno>
#include <QAction>
#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QKeySequence>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>

// Set first thing in the constructor and null again once the window it points to is destroyed.
TQuorvel* Quorvel = nullptr;

namespace {

using platform::Align;
using platform::Face;

constexpr const char* fullScreenHint = "Double click for full screen mode";
// Tab types a tab in the editor; these keys leave it.
constexpr const char* editorHint = "Double click for full screen mode - Ctrl+Tab or F6 to leave the editor";
// This pair takes the place of the two hints above while full screen is on; Normal1Click puts the
// others back.
constexpr const char* normalViewHint = "Press Escape to return to normal view";
constexpr const char* editorNormalViewHint = "Press Escape to return to normal view - Ctrl+Tab or F6 to leave the editor";

// The editor's hint, also what a screen reader describes its text by.
void hintEditor(TLEdit* edit, const char* text)
{
    // The hint goes on the outer control, the description on the inner widget, since that is the
    // one holding the keyboard focus.
    platform::setHint(edit, QString::fromLatin1(text));
    edit->editorWidget()->setAccessibleDescription(platform::longHint(QString::fromLatin1(text)));
}

QFont arial12()
{
    return platform::font(Face::Arial, 12);
}

platform::TPanel* makePanel(QWidget* parent, int width, int height, Align align)
{
    auto* panel = new platform::TPanel(parent);
    panel->resize(width, height);
    platform::dock(panel, align);
    return panel;
}

// The label is fitted to its caption once, here. Whoever sets a longer caption later has to call
// adjustSize again, as FormCreate does for the week number.
QLabel* makeLabel(QWidget* parent, int left, int top, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setFont(arial12());
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A checkable item whose mark the handlers set themselves.
QAction* addSwitch(QMenu* menu, const QString& caption, bool checked)
{
    QAction* action = menu->addAction(caption);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

} // namespace

// The order of the steps matters, because each uses what earlier ones made: createBands measures
// the menu bar, the run box and the figures sit in its bands, and createViewingArea hands
// PopupImage to the picture. The connect functions dereference the finished controls, so they come
// after all the create functions.
TQuorvel::TQuorvel(QWidget* parent, const QList<QByteArray>& startPaths, StartContent startContent)
    : QMainWindow(parent), startPaths_(startPaths), startContent_(startContent)
{
    Quorvel = this;
    setWindowTitle(QStringLiteral("Quorvel"));
    setFont(platform::font(Face::System, 13));
    // Outer size 570 x 423 less the frame the window system adds.
    resize(562, 395);
    // Without a screen the window stays where the system puts it. On a free area of 1920 x 1080 at
    // the origin the centre is (959, 539), and taking off half of 562 x 395 gives (678, 342).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    createMenus();
    createBands();
    createRunBox();
    createFigures();
    createBrowserColumn();
    createEditorButtons();
    createViewingArea();
    createComponents();
    setHints();
    setAccessibleNames();
    setTabOrders();

    connectBrowser();
    connectDispatch();
    connectEditorPane();
    connectFileCommands();
    connectRunPrograms();

    // leaveFullScreen does not exist yet, so nothing called from here may enter or leave full
    // screen. The picture asked for here is safe from that order: its result is queued and arrives
    // only once events are handled.
    FormCreate();

    // Escape leaves full screen; it is taken only there.
    leaveFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    leaveFullScreen->setContext(Qt::WindowShortcut);
    leaveFullScreen->setEnabled(false);
    connect(leaveFullScreen, &QShortcut::activated, this, platform::handler([this] { Normal1Click(); }));

    const auto windowKey = [this](QKeySequence keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, platform::handler(action));
    };
    windowKey(QKeySequence(Qt::Key_F6), [this] { moveToRegion(true); });
    windowKey(QKeySequence(Qt::SHIFT | Qt::Key_F6), [this] { moveToRegion(false); });
    windowKey(QKeySequence(Qt::Key_F10), [this] { openMenuBar(); });
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget*, QWidget* now) { rememberFocus(now); });

    // Comes last because it reads the finished geometry, including the week number's label, which
    // FormCreate has just widened.
    setMinimumSize(layoutMinimumSize());
}

// The line, column and button panels are counted although they may be hidden, so that switching
// from a picture to the editor never needs a larger window. QRect::right() and bottom() name the
// last pixel inside, hence each + 1. The run box starts at 1 and is 223 wide, so it takes 224, and
// the panels add 125 + 80 + 130, which makes 559 before the frame.
QSize TQuorvel::layoutMinimumSize() const
{
    // Across: the run box and the three line and column panels side by side in the top band,
    // and the week number at the right of the bottom band.
    const int top = RunProg->widget()->geometry().right() + 1 + Panel4->width() + Panel5->width()
                    + Panel6->width() + toppanel->frameExtent();
    const int bottom = WeekNo->geometry().right() + 1 + botpanel->frameExtent() + 3;
    // Down: the nine editor buttons in their column, or the directory list, the drive box and
    // three names of the file list, whichever is taller, between the bands.
    const int buttons = GotoBtn->geometry().bottom() + 1 + EditPanel->frameExtent();
    const int browser = dlb1->height() + dcbpanel->height() + 3 * flb1->ItemHeight() + 2 * flb1->frameWidth();
    // The two columns stand side by side, so the taller one alone decides the height between the
    // bands.
    const int middle = std::max(buttons, browser);
    return {std::max(top, bottom),
            menuBar()->sizeHint().height() + toppanel->height() + middle + botpanel->height() + Sl1->height()};
}

TQuorvel::~TQuorvel()
{
    // The widgets' own destruction moves the focus, after this object is no window of ours.
    disconnect(focusWatch_);
    // Cleared only while it still points here, so that a window made later keeps its own entry.
    if (Quorvel == this)
        Quorvel = nullptr;
}

void TQuorvel::createBands()
{
    // Given its size by hand, since the bands below take their width from it before any layout has
    // run. The menus must be filled by now, or the menu bar's height would come out wrong.
    auto* client = new QWidget(this);
    client->resize(562, 395 - menuBar()->sizeHint().height());
    setCentralWidget(client);

    toppanel = makePanel(client, client->width(), 25, Align::Top);
    toppanel->setBevelInner(platform::bvLowered);
    toppanel->setBevelOuter(platform::bvLowered);
    toppanel->setCaption(QStringLiteral("Quorvel for Windows - Version 1.0 "));
    toppanel->setAlignment(taRightJustify);
    toppanel->setFont(platform::font(Face::Arial, 12, true, true));

    // Each row holds the address of the member to fill, so that one loop makes and stores all
    // three. They start hidden until EditorOn shows them, and LEdit1Change puts the figures into
    // their captions.
    const struct { platform::TPanel** panel; int width; const char* caption; } indicators[] = {
        {&Panel6, 130, "Line Number:"}, {&Panel5, 80, "Column:"}, {&Panel4, 125, "Line Count:"}};
    for (const auto& indicator : indicators) {
        platform::TPanel* panel = makePanel(toppanel, indicator.width, 25, Align::Right);
        panel->setCaption(QString::fromLatin1(indicator.caption));
        panel->setAlignment(taLeftJustify);
        panel->setBevelInner(platform::bvLowered);
        panel->setBevelOuter(platform::bvLowered);
        panel->setFont(arial12());
        panel->hide();
        *indicator.panel = panel;
    }

    Sl1 = new TNStatusLine(client);
    Sl1->setFont(arial12());
    Sl1->setCaption(QStringLiteral(" Clear editor and begin a new file"));

    botpanel = makePanel(client, client->width(), 31, Align::Bottom);
    botpanel->setBevelInner(platform::bvRaised);
    Label1 = makeLabel(botpanel, 3, 9, QStringLiteral("Files="));
    // More than a display: selectedFileName compares this text with the name of the list's
    // selected row, and Copy and Delete find no file when the two differ. After New sets it to
    // "*.*", for instance, they report that nothing is selected.
    edit1 = new QLineEdit(botpanel);
    edit1->setGeometry(73, 9, 86, 18);
    edit1->setFrame(false);
    edit1->setReadOnly(true);
    edit1->setFocusPolicy(Qt::NoFocus);
    edit1->setFont(arial12());
    edit1->setText(QStringLiteral("*.*"));
    WeekNo = makeLabel(botpanel, 454, 9, QStringLiteral("Week Number:"));

    filepanel = makePanel(client, 113, 10, Align::Left);
    filepanel->setBevelOuter(platform::bvNone);

    EditPanel = makePanel(client, 34, 10, Align::Right);
    EditPanel->setBevelOuter(platform::bvLowered);
    EditPanel->hide();
}

void TQuorvel::createRunBox()
{
    RunProg = new TStrEdit(toppanel);
    RunProg->widget()->setGeometry(1, 2, 223, 19);
    RunProg->setAlignment(taLeftJustify);
    RunProg->setHideSelection(false);
    // No limit of its own: a pasted command line is never cut, and one longer than the
    // system takes is refused when it is run, with the reason.
    RunProg->setMaxLength(std::numeric_limits<int>::max());
    RunProg->widget()->setFont(arial12());
}

void TQuorvel::createFigures()
{
    // Sizes are 64-bit here: the fields are wider than the 70, 85 and 85 pixels laid out for
    // 32-bit figures, so that files up to tens of gigabytes and disks up to 9 TB show whole
    // instead of cut off at the left.
    const struct { TNumEdit** field; int left; int width; std::uint16_t digits; bool rounding; } figures[] = {
        {&Fs, 158, 88, 12, false}, {&Ds, 245, 104, 14, true}, {&Df, 348, 104, 14, true}};
    for (const auto& f : figures) {
        auto* field = new TNumEdit(botpanel);
        // Neighbouring fields overlap by one pixel: Fs covers 158 to 245 and Ds starts at 245, Ds
        // ends at 348 where Df starts. Df ends at 451, just short of the week number at 454, so a
        // wider field means moving everything to its right.
        field->widget()->setGeometry(f.left, 5, f.width, 22);
        field->setReadOnly(true);
        field->widget()->setFocusPolicy(Qt::NoFocus);
        field->widget()->setFont(arial12());
        field->setDecimals(0);
        field->setDigits(f.digits);
        field->setUseRounding(f.rounding);
        field->Masks()->setPositiveMask(QStringLiteral("#,##0"));
        field->Masks()->setNegativeMask(QString());
        field->Masks()->setZeroMask(QString());
        field->setNumericType(ntGeneral);
        field->setMax(0);
        field->setMin(0);
        field->setValue(0);
        field->setValidate(false);
        *f.field = field;
    }
}

void TQuorvel::createBrowserColumn()
{
    dlb1 = new TDirectoryListBox(filepanel);
    dlb1->resize(113, 105);
    platform::dock(dlb1, Align::Top);
    dlb1->setItemHeight(16);
    dlb1->setFocusPolicy(Qt::TabFocus);  // the keyboard reaches it; a click leaves the focus
    dlb1->setFont(arial12());

    dcbpanel = makePanel(filepanel, 113, 25, Align::Top);
    dcbpanel->setBevelOuter(platform::bvNone);
    dcb1 = new TDriveComboBox(dcbpanel);
    dcb1->setGeometry(1, 3, 108, 21);
    dcb1->setFocusPolicy(Qt::TabFocus);
    dcb1->setFont(arial12());

    // Docked after the directory list and the drive box, it takes the height they leave.
    flb1 = new TFileListBox(filepanel);
    platform::dock(flb1, Align::Client);
    flb1->setItemHeight(15);
    // A click gives it the focus, which its Del key needs; so does Tab.
    flb1->setFocusPolicy(Qt::StrongFocus);
    flb1->setFont(arial12());
}

void TQuorvel::createEditorButtons()
{
    const struct { QToolButton** button; EditorGlyph glyph; int size; } buttons[] = {
        {&NewBtn, EditorGlyph::New, 16}, {&SaveBtn, EditorGlyph::Save, 16}, {&SaveAsBtn, EditorGlyph::SaveAs, 16},
        {&CutBtn, EditorGlyph::Cut, 16}, {&CopyBtn, EditorGlyph::Copy, 16}, {&PasteBtn, EditorGlyph::Paste, 16},
        {&FindBtn, EditorGlyph::Find, 20}, {&ReplaceBtn, EditorGlyph::Replace, 20}, {&GotoBtn, EditorGlyph::Goto, 16},
    };
    // Buttons are 29 high and 32 apart, which leaves a gap of 3. The ninth starts at 6 + 8 * 32 =
    // 262 and ends at 291. layoutMinimumSize reads the column's end from GotoBtn, so that button
    // has to stay the last row.
    int top = 6;
    for (const auto& b : buttons) {
        auto* button = new QToolButton(EditPanel);
        button->setGeometry(3, top, 29, 29);
        button->setFocusPolicy(Qt::TabFocus);  // a click leaves the focus in the text
        button->setIcon(editorGlyph(b.glyph, b.size));
        button->setIconSize(QSize(b.size, b.size));
        *b.button = button;
        top += 32;
    }
    // There is no file to save to yet. OpenInEditor and SaveAs enable the button, and NewBtnClick
    // disables it again.
    SaveBtn->setEnabled(false);
    // Keys beside the buttons; they act only while the editor's buttons are shown.
    FindBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    ReplaceBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    GotoBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
}

// The picture and the editor are both docked to fill the same area, so one of them has to be
// hidden at any time. The window starts with the picture.
void TQuorvel::createViewingArea()
{
    QWidget* client = centralWidget();
    Image1 = new platform::TImage(client);
    platform::dock(Image1, Align::Client);
    Image1->setPopupMenu(PopupImage);
    // The keyboard reaches the picture too: a screen reader reads what it shows, and in full
    // screen it holds the focus. A click leaves the focus where it was.
    Image1->setFocusPolicy(Qt::TabFocus);
    Image1->OnDblClick = platform::handler([this] { FullScreen1Click(); });

    LEdit1 = new TLEdit(client);
    platform::dock(LEdit1, Align::Client);
    LEdit1->hide();
    // A double click that selected a word is for the text, not for the view; one on blank
    // space (which selects the blanks or line ends there) still enlarges the view.
    LEdit1->OnDblClick = platform::handler([this] {
        if (!LEdit1->hasSelectedText())
            FullScreen1Click();
    });

    // Serves as a lookup list and stays hidden: flb1DblClick compares a file's extension with its
    // entries to tell a picture from a text. That extension is lower-cased first and keeps its
    // dot, so the entries need the same form.
    lb1 = new QListWidget(client);
    lb1->hide();
    for (const platform::PictureType& type : platform::kPictureTypes)
        if (type.listed)
            lb1->addItem(QString(type.extension));
}

// Must run before connectFileCommands, which sets the notification handler on xCopy.
void TQuorvel::createComponents()
{
    SaveDialog1.Title = saveAsTitle();
    SaveDialog1.OverwritePrompt = true;
    xCopy = new TxFileCopy(this);  // default block size
    launchprog = new TxProgExec(this);
    launchprog->setWindowState(wsNormal);
    launchprog->setWaiting(true);
    // A later copy brings the running one forward here and is on its way out.
    JustOne1 = new TJustOne(this, QString::fromLatin1(TJustOne::defaultGuardName), startPaths_);
    JustOne1->OnOpenPaths = [this](const QList<QByteArray>& paths) { OpenPaths(paths); };
}

// Only some items are connected here. New, Save and Save As get their handlers in
// connectEditorPane, Copy and Delete in connectFileCommands; connecting one of those here as well
// would run its command twice.
void TQuorvel::createMenus()
{
    auto& router = platform::HintRouter::instance();
    auto wire = [this](QAction* action, void (TQuorvel::*fn)()) {
        connect(action, &QAction::triggered, this, platform::handler([this, fn] { (this->*fn)(); }));
    };
    QMenuBar* MainMenu1 = menuBar();

    Files1 = MainMenu1->addMenu(QStringLiteral("&Files"));
    New1 = Files1->addAction(QStringLiteral("&New"));
    Save1 = Files1->addAction(QStringLiteral("&Save"));
    // Save waits for OpenInEditor or SaveAs to enable it. Save As follows the view instead:
    // EditorOn enables it and ImageOn disables it.
    Save1->setEnabled(false);
    SaveAs1 = Files1->addAction(QStringLiteral("Sa&ve As"));
    SaveAs1->setEnabled(false);
    N1 = Files1->addSeparator();
    Exit1 = Files1->addAction(QStringLiteral("E&xit"));
    wire(Exit1, &TQuorvel::Exit1Click);

    Options1 = MainMenu1->addMenu(QStringLiteral("&Options"));
    SetFileMask1 = Options1->addAction(QStringLiteral("Set File &Mask"));
    View1 = Options1->addMenu(QStringLiteral("&View"));
    FullScreen1 = addSwitch(View1, QStringLiteral("F&ull Screen"), false);
    Normal1 = addSwitch(View1, QStringLiteral("&Normal"), true);
    wire(FullScreen1, &TQuorvel::FullScreen1Click);
    wire(Normal1, &TQuorvel::Normal1Click);
    Launch1 = Options1->addMenu(QStringLiteral("&Launch Exe"));
    // These marks have to agree with the state at the start. Off is checked because FormCreate
    // sets LaunchExe to 0, with which a double click on an .exe file opens it in the editor.
    On1 = addSwitch(Launch1, QStringLiteral("On"), false);
    Off1 = addSwitch(Launch1, QStringLiteral("Off"), true);
    ShowDate1 = Options1->addMenu(QStringLiteral("Show Date"));
    On2 = addSwitch(ShowDate1, QStringLiteral("On"), true);
    Off2 = addSwitch(ShowDate1, QStringLiteral("Off"), false);
    wire(On2, &TQuorvel::On2Click);
    wire(Off2, &TQuorvel::Off2Click);
    ShowTime1 = Options1->addMenu(QStringLiteral("Show Time"));
    On3 = addSwitch(ShowTime1, QStringLiteral("On"), true);
    Off3 = addSwitch(ShowTime1, QStringLiteral("Off"), false);
    wire(On3, &TQuorvel::On3Click);
    wire(Off3, &TQuorvel::Off3Click);

    Html1 = MainMenu1->addMenu(QStringLiteral("H&tml"));
    Html1->menuAction()->setEnabled(false);
    Images1 = MainMenu1->addMenu(QStringLiteral("&Images"));
    Images1->menuAction()->setEnabled(false);
    Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
    About1 = Help1->addAction(QStringLiteral("&About"));
    wire(About1, &TQuorvel::About1Click);

    PopupFiles = new QMenu(this);
    Copy1 = PopupFiles->addAction(QStringLiteral("Copy"));
    Delete1 = PopupFiles->addAction(QStringLiteral("Delete"));
    Move1 = PopupFiles->addAction(QStringLiteral("Move"));
    Move1->setEnabled(false);
    Rename1 = PopupFiles->addAction(QStringLiteral("Rename"));
    Rename1->setEnabled(false);
    PopupImage = new QMenu(this);
    Normal2 = PopupImage->addAction(QStringLiteral("Normal"));
    wire(Normal2, &TQuorvel::Normal1Click);

    for (QMenu* menu : {Files1, Options1, View1, Launch1, ShowDate1, ShowTime1, Help1, PopupFiles, PopupImage})
        router.watchMenu(menu);
    setShortcuts();
}

// The keys desktop programs use for these commands; an item's key acts only while it is enabled.
void TQuorvel::setShortcuts()
{
    New1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    Save1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    FullScreen1->setShortcut(QKeySequence(Qt::Key_F11));
}

// A '|' parts a hint into a short and a long text. From "Cut|Cut the selected text to the
// clipboard" the short part is "Cut", which setAccessibleNames also uses as the button's name.
void TQuorvel::setHints()
{
    using platform::setHint;
    setHint(New1, QStringLiteral("Clear editor and begin a new file"));
    setHint(Save1, QStringLiteral("Save the contents of the editor to file"));
    setHint(SaveAs1, QStringLiteral("Save the contents of editor to a new file"));
    setHint(Exit1, QStringLiteral("Exit the program"));
    setHint(SetFileMask1, QStringLiteral("Select the type of files you wish to view"));
    setHint(View1->menuAction(), QStringLiteral("Change size of viewing area"));
    setHint(Launch1->menuAction(), QStringLiteral("Run an exe program by double clicking on a file name"));
    setHint(ShowDate1->menuAction(), QStringLiteral("Show date - On / Off"));
    setHint(ShowTime1->menuAction(), QStringLiteral("Show time - On / Off"));
    setHint(About1, QStringLiteral("Display the about box"));

    setHint(Panel4, QStringLiteral("Total number of lines in file"));
    setHint(Panel5, QStringLiteral("Current column position"));
    setHint(Panel6, QStringLiteral("Current line number"));
    setHint(RunProg->widget(), QStringLiteral("Run program|Type in program to run then double click to execute"));
    setHint(Label1, QStringLiteral("Files|Total number of files in directory"));
    setHint(Fs->widget(), QStringLiteral("Currently selected filename size"));
    setHint(Ds->widget(), QStringLiteral("Disk size|Disk capacity"));
    setHint(Df->widget(), QStringLiteral("Disk space free"));
    setHint(edit1, QStringLiteral("Filename|Currently selected filename"));
    setHint(WeekNo, QStringLiteral("Week number"));
    setHint(dlb1, QStringLiteral("Current directory"));
    setHint(dcb1, QStringLiteral("Current drive"));
    setHint(flb1, QStringLiteral("Flb|Double click file to edit or view / Right mouse button for file options"));
    setHint(EditPanel, QStringLiteral("More options|Use right hand mouse button in editor for more options"));
    setHint(Image1, QString::fromLatin1(fullScreenHint));
    hintEditor(LEdit1, editorHint);

    const struct { QToolButton* button; const char* hint; } buttons[] = {
        {NewBtn, "New|Clear editor and begin a new file"},
        {SaveBtn, "Save|Save the contents of the editor to file"},
        {SaveAsBtn, "Save As|Save the contents of editor to a new file"},
        {CutBtn, "Cut|Cut the selected text to the clipboard"},
        {CopyBtn, "Copy|Copy the selected text to the clipboard"},
        {PasteBtn, "Paste|Paste from the clipboard into editor"},
        {FindBtn, "Find|Search the text"},
        {ReplaceBtn, "Replace|Search and replace text"},
        {GotoBtn, "Goto|Go to a specific line number"},
    };
    for (const auto& b : buttons) {
        setHint(b.button, QString::fromLatin1(b.hint));
        platform::setShowHint(b.button, true);
    }
}

// Has to run after setHints, because the buttons' names are read back from their hints.
void TQuorvel::setAccessibleNames()
{
    using platform::setAccessible;
    setAccessible(RunProg->widget(), QStringLiteral("Run program"));
    setAccessible(edit1, QStringLiteral("Filename"));
    setAccessible(Fs->widget(), QStringLiteral("Selected file size"));
    setAccessible(Ds->widget(), QStringLiteral("Disk size"));
    setAccessible(Df->widget(), QStringLiteral("Free space"));
    setAccessible(dlb1, QStringLiteral("Current directory"));
    setAccessible(dcb1, QStringLiteral("Drive"));
    setAccessible(flb1, QStringLiteral("Files"));
    setAccessible(botpanel, QStringLiteral("Figures"));
    setAccessible(filepanel, QStringLiteral("File browser"));
    setAccessible(EditPanel, QStringLiteral("Editor buttons"));
    setAccessible(LEdit1->editorWidget(), QStringLiteral("Text"));
    // The buttons are named by the short parts of their hints.
    for (QToolButton* button : {NewBtn, SaveBtn, SaveAsBtn, CutBtn, CopyBtn, PasteBtn, FindBtn, ReplaceBtn, GotoBtn})
        setAccessible(button, platform::shortHint(platform::hint(button)));
}

// Names the controls of both views, hidden or not, so that the list is the same whenever it is
// asked for; setTabOrders uses it only once. A control added here belongs in regions too, or F6
// will not know it.
std::vector<QWidget*> TQuorvel::tabCycle() const
{
    return {RunProg->widget(), dlb1, dcb1, flb1, Image1, LEdit1->editorWidget(), NewBtn, SaveBtn,
            SaveAsBtn, CutBtn, CopyBtn, PasteBtn, FindBtn, ReplaceBtn, GotoBtn};
}

// The position of a region is also its slot in lastInRegion_. Both users of this list stop at the
// shorter of the two, so a region added without a slot for it would be passed over silently.
std::vector<std::vector<QWidget*>> TQuorvel::regions() const
{
    return {{RunProg->widget()},
            {dlb1, dcb1, flb1},
            {Image1, LEdit1->editorWidget()},
            {NewBtn, SaveBtn, SaveAsBtn, CutBtn, CopyBtn, PasteBtn, FindBtn, ReplaceBtn, GotoBtn}};
}

void TQuorvel::setTabOrders()
{
    // Qt's own chain in the same order, for what walks it (focusNextPrevChild walks tabCycle).
    const std::vector<QWidget*> order = tabCycle();
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

bool TQuorvel::focusNextPrevChild(bool next)
{
    // Qt's chain holds the editor's container and controls of no cycle besides these, so its
    // two directions differ; this cycle is the same both ways.
    if (platform::cycleFocus(tabCycle(), next))
        return true;
    return QMainWindow::focusNextPrevChild(next);
}

void TQuorvel::rememberFocus(QWidget* now)
{
    // Focus that leaves the program (null) or goes to a dialog or another window is ignored, so
    // the last place in each region survives it.
    if (!now || now->window() != this)
        return;
    const auto all = regions();
    for (std::size_t r = 0; r < all.size() && r < lastInRegion_.size(); ++r)
        for (QWidget* w : all[r])
            if (w == now)
                lastInRegion_[r] = now;
}

// Goes to the next or previous region that has a control able to take the focus, and there to the
// control used last.
void TQuorvel::moveToRegion(bool next)
{
    const auto all = regions();
    const auto count = static_cast<std::ptrdiff_t>(std::min(all.size(), lastInRegion_.size()));
    const QWidget* focus = QApplication::focusWidget();
    // The start when the focus is in none of the regions. With four regions, forward starts at 3
    // so that the first step lands on 0, and backward starts at 0 so that it lands on 3.
    std::ptrdiff_t here = next ? count - 1 : 0;
    for (std::ptrdiff_t r = 0; r < count; ++r)
        for (const QWidget* w : all[static_cast<std::size_t>(r)])
            if (focus && (w == focus || w->isAncestorOf(focus)))
                here = r;
    // The last step, with step equal to count, comes back to the region it started from, so the
    // focus still finds a place when no other region can take it.
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
        // The remainder of a negative number is negative in C++, so count is added before the
        // second one. Going back from region 0 of four: -1 % 4 is -1, plus 4 is 3, and 3 % 4 is 3.
        const auto r = static_cast<std::size_t>(((here + (next ? step : -step)) % count + count) % count);
        QWidget* entry = lastInRegion_[r];
        // The remembered control may be unset, or hidden since, as the picture is once the editor
        // is shown. Then the region's first control that takes Tab focus stands in, and a region
        // without one is skipped.
        if (!platform::takesTabFocus(entry)) {
            const auto first = std::find_if(all[r].begin(), all[r].end(), platform::takesTabFocus);
            entry = first == all[r].end() ? nullptr : *first;
        }
        if (entry) {
            entry->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void TQuorvel::openMenuBar()
{
    QMenuBar* bar = menuBar();
    // Entries that are disabled or have no menu are passed over, so that the key opens a menu the
    // user can work in.
    for (QAction* action : bar->actions()) {
        if (action->isEnabled() && action->isVisible() && action->menu()) {
            bar->setActiveAction(action);
            return;
        }
    }
}

void TQuorvel::FormCreate()
{
    LaunchExe = 0;
    WeekNo->setText(QStringLiteral("Week Number: %1").arg(WeekOfYear(Now())));
    // The number makes the caption longer than the one the label was made with. Without this it
    // would be cut off, and layoutMinimumSize would reckon with the old width.
    WeekNo->adjustSize();
    if (startContent_ == StartContent::Now)
        showStartUpPicture();
}

void TQuorvel::showStartUpPicture()
{
    // The start-up picture is optional: without one the pane stays empty and nothing is said.
    struct stat st {};
    // Only a file that does not exist is passed over in silence. After any other failure, such as
    // a directory that may not be searched, the load goes ahead, and pictureLoaded shows the
    // problem it reports on the status line.
    if (::stat("logo.gif", &st) != 0 && errno == ENOENT)
        return;
    loadLibraryPicture(QStringLiteral("logo.gif"), 0);
}

// Choosing a checkable item flips its mark, so choosing On while it is on would clear it. Setting
// both marks from isOn leaves exactly one of them checked.
void TQuorvel::setChecks(QAction* on, QAction* off, bool isOn)
{
    on->setChecked(isOn);
    off->setChecked(!isOn);
}

// Leaves Save and its button alone, since they depend on whether the text has a file. OpenInEditor
// and NewBtnClick know that and set both afterwards.
void TQuorvel::EditorOn()
{
    Image1->hide();
    LEdit1->show();
    SaveAs1->setEnabled(true);
    EditPanel->show();
    Panel4->show();
    Panel5->show();
    Panel6->show();
}

// The editor is only hidden: its text and its modified state stay, so closing the window while a
// picture is shown still asks about unsaved text.
void TQuorvel::ImageOn()
{
    Image1->show();
    LEdit1->hide();
    EditPanel->hide();
    Panel4->hide();
    Panel5->hide();
    Panel6->hide();
    SaveAs1->setEnabled(false);
    // Keeps Ctrl+S from writing a text that is out of sight. SaveBtn needs no change, as it is
    // hidden with its panel.
    Save1->setEnabled(false);
}

// Can run again while full screen is already on, by F11 or another double click. The focus is
// therefore noted only on the way in; a second call would otherwise replace it with the picture or
// the editor.
void TQuorvel::FullScreen1Click()
{
    // Decides how much goes: a picture is left alone in the window, while a text keeps the top
    // band and the editor buttons. isHidden tells whether the editor itself was hidden, whatever
    // the state of the window around it.
    const bool editorHidden = LEdit1->isHidden();
    // Taken before the browser goes, which moves the focus on.
    if (!leaveFullScreen->isEnabled())
        focusBeforeFullScreen_ = QApplication::focusWidget();
    if (editorHidden)
        toppanel->hide();
    botpanel->hide();
    filepanel->hide();
    if (editorHidden)
        EditPanel->hide();
    FullScreen1->setChecked(true);
    Normal1->setChecked(false);
    leaveFullScreen->setEnabled(true);
    platform::setHint(Image1, QString::fromLatin1(normalViewHint));
    hintEditor(LEdit1, editorNormalViewHint);
    // The picture alone is shown: the hidden file list must not keep the keys.
    if (editorHidden)
        Image1->setFocus(Qt::OtherFocusReason);
    // Said at once, whether the pointer or the keyboard asked for it.
    platform::HintRouter::instance().setCurrentHint(
        platform::longHint(platform::hint(editorHidden ? static_cast<QWidget*>(Image1) : LEdit1)));
}

// Also runs from the menus when full screen is off, and then only sets the same state again.
// EditPanel is not shown here, because full screen hides it only along with a picture, which has
// no use for it. The bands come back first, since a control inside a hidden one cannot take the
// focus.
void TQuorvel::Normal1Click()
{
    toppanel->show();
    botpanel->show();
    filepanel->show();
    FullScreen1->setChecked(false);
    Normal1->setChecked(true);
    // Read before the next line clears it, as nothing else records that full screen was on.
    const bool wasFullScreen = leaveFullScreen->isEnabled();
    leaveFullScreen->setEnabled(false);
    platform::setHint(Image1, QString::fromLatin1(fullScreenHint));
    hintEditor(LEdit1, editorHint);
    if (wasFullScreen) {
        // The control may have gone out of use meanwhile, for example the picture when a text was
        // opened in full screen. The focus then stays where it is.
        if (platform::takesTabFocus(focusBeforeFullScreen_))
            focusBeforeFullScreen_->setFocus(Qt::OtherFocusReason);
        focusBeforeFullScreen_.clear();
        platform::HintRouter::instance().updateFromPointer();
    }
}

void TQuorvel::On2Click()
{
    Sl1->setShowDate(true);
    setChecks(On2, Off2, true);
}

void TQuorvel::Off2Click()
{
    Sl1->setShowDate(false);
    setChecks(On2, Off2, false);
}

void TQuorvel::On3Click()
{
    Sl1->setShowTime(true);
    setChecks(On3, Off3, true);
}

void TQuorvel::Off3Click()
{
    Sl1->setShowTime(false);
    setChecks(On3, Off3, false);
}

// Does not return. The name is set into the message, so "About box" gives "Cannot show the About
// box: it was not created".
void TQuorvel::throwMissingWindow(const char* name)
{
    throw platform::Error(QStringLiteral("Cannot show the %1: it was not created").arg(QLatin1String(name)));
}

void TQuorvel::About1Click()
{
    startUpWindow(AboutQuorvel, "About box").exec();
}

void TQuorvel::Exit1Click()
{
    // Goes through closeEvent, so leaving by the menu asks about unsaved text just as the close
    // box does.
    close();
}

// A false from FormClose, as after Cancel, refuses the close and the window stays. endOnSignal
// does not come this way: QCoreApplication::exit sends no close event, so no question is asked
// there.
void TQuorvel::closeEvent(QCloseEvent* event)
{
    // An exception must not travel out through Qt's event handling, so it ends here.
    try {
        event->setAccepted(FormClose());
    } catch (...) {
        // An error raised while saving keeps the window open, with the text.
        platform::reportCurrentException();
        event->ignore();
    }
}

bool TQuorvel::event(QEvent* event)
{
    // Coming back to the window is the moment to see whether another program has changed the
    // editor's file. The event still goes on to QMainWindow, which needs it for its own work.
    if (event->type() == QEvent::WindowActivate)
        platform::guarded([this] { FormActivate(); });
    return QMainWindow::event(event);
}
