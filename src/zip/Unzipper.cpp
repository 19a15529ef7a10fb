/*
 * Runs the zip dialog: it lists the archive named by ZipFileName in a source list, lets the user
 * move entries to a destination list and extracts those into a chosen directory. The listing lines
 * are themselves the data: they travel between the lists as text, and extractLine cuts the entry's
 * name out of them again. The controls are built at the first showing; FormShow then lists the
 * archive through archive_, and FormClose closes it. UnZip holds one run over its whole loop, so
 * overwrite answers and the password carry over from entry to entry. The text of DirName is the
 * extraction target, and Label3 repeats it outside the directory panel.
 */
#include "zip/Unzipper.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/os/Directories.h"
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/DriveComboBox.h"
#include "platform/os/Drives.h"
#include "platform/core/Error.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/ListItemDelegate.h"
#include "platform/ui/Panel.h"
#include "platform/ui/Colors.h"
#include "platform/unzip/UnzipLib.h"
#include "zip/UnzipBinding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

// FormShow and extractLine both read this path, so it has to be set before the dialog is shown and
// must not change while entries of its listing are on display. When it is empty, nothing is
// listed.
QString ZipFileName;
// Points to the window constructed last, and is null again once that one is destroyed.
TZipView* ZipView = nullptr;

namespace {

const QString caption = QStringLiteral("Quorvel - Zip Utility");

enum class Arrow { Down, Up };

// A 20 x 20 glyph: light grey face, white and dark grey bevel, count black triangles.
QIcon arrowGlyph(Arrow direction, int count)
{
    constexpr int size = 20;
    QPixmap picture(size, size);
    picture.fill(platform::toQColor(clSilver));
    QPainter p(&picture);
    p.setPen(Qt::white);
    p.drawLine(0, 0, size - 2, 0);
    p.drawLine(0, 0, 0, size - 2);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(1, size - 1, size - 1, size - 1);
    p.drawLine(size - 1, 1, size - 1, size - 1);
    p.setPen(Qt::black);
    // Rows of each triangle from its base to its point, centred on column 9.
    const int rows = count == 1 ? 6 : 5;
    // Each row loses one pixel on either side, so a base needs as many pixels beside its centre as
    // rows follow it. Six rows give a base from column 4 to 14 and a point at column 9.
    const int halfBase = rows - 1;
    const int firstTop = count == 1 ? 7 : 4;
    for (int t = 0; t < count; ++t) {
        // One blank row separates two triangles: with 5 rows each, the first fills rows 4 to 8 and
        // the second rows 10 to 14. A single one fills rows 7 to 12.
        const int top = firstTop + t * (rows + 1);
        for (int r = 0; r < rows; ++r) {
            // The base is drawn first in both cases; for Up the rows are counted from the bottom,
            // which turns the triangle over.
            const int y = direction == Arrow::Down ? top + r : top + rows - 1 - r;
            p.drawLine(9 - halfBase + r, y, 9 + halfBase - r, y);
        }
    }
    return QIcon(picture);
}

// A label at left, top: sized to its text, or to size when one is given (wider only where
// this system's font needs more room for the whole caption). Its colours are the window's, so
// that text and background go together in every colour scheme.
QLabel* label(QWidget* parent, const QString& text, const QFont& font, QPoint position, QSize size = {})
{
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    result->move(position);
    // A QSize made without arguments is invalid, so leaving size out selects the fit to the text.
    if (size.isValid())
        result->resize(std::max(size.width(), result->sizeHint().width()), size.height());
    else
        result->adjustSize();
    return result;
}

// Sets an auto-sized label's text.
void setCaption(QLabel* target, const QString& text)
{
    target->setText(text);
    // These labels are placed by position and not by a layout, so nothing else would widen them
    // for a longer text.
    target->adjustSize();
}

// A glyph button that Tab reaches (a click leaves the focus where it was), with its name,
// its shortcut and a tooltip that gives both.
QToolButton* glyphButton(QWidget* parent, QRect geometry, Arrow direction, int count, const QString& name,
                         const QString& what, QKeyCombination shortcut)
{
    auto* button = new QToolButton(parent);
    button->setGeometry(geometry);
    button->setIcon(arrowGlyph(direction, count));
    button->setIconSize(QSize(20, 20));
    button->setFocusPolicy(Qt::TabFocus);
    button->setShortcut(QKeySequence(shortcut));
    platform::setAccessible(button, name, what);
    // The tooltip reads the shortcut back from the button, so the shortcut has to be set before
    // this.
    button->setToolTip(QStringLiteral("%1 (%2)").arg(what, button->shortcut().toString(QKeySequence::NativeText)));
    return button;
}

QListWidget* entryList(QWidget* parent, QRect geometry)
{
    auto* list = new QListWidget(parent);
    list->setGeometry(geometry);
    list->setFont(platform::font(platform::Face::CourierNew, 11));
    list->setItemDelegate(new platform::ListItemDelegate(14, list));
    // Lets the view measure one item and use that height for the others, which matters for
    // archives with many entries. It holds only while the rows are equally high.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows must stay where they were added: the code here works with row numbers and would lose
    // its place if lines were sorted on insertion.
    list->setSortingEnabled(false);
    platform::currentItemOnlyWhileFocused(list);
    return list;
}

std::vector<int> selectedRows(const QListWidget* list)
{
    // The selection model promises no order, so the rows are sorted. The callers rely on ascending
    // rows without duplicates: removeRows deletes from the back, and GetFirstSelection takes the
    // front.
    std::vector<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QStringList texts(const QListWidget* list)
{
    QStringList result;
    result.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

// Deletes the given rows (ascending) from list: one by one when few, else by refilling it.
void removeRows(QListWidget* list, const std::vector<int>& rows)
{
    constexpr std::size_t fewRows = 64;
    if (rows.size() <= fewRows) {
        // Going from the last row up keeps the remaining numbers valid; taking row 2 first would
        // turn row 5 into row 4. takeItem hands the item over to the caller, hence the delete.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            delete list->takeItem(*row);
        return;
    }
    // Each takeItem shifts the rows behind it, which adds up for a large selection. Marking the
    // rows and refilling visits each line once, but drops the list's selection and current row,
    // which SetItem sets anew afterwards.
    std::vector<bool> gone(static_cast<std::size_t>(list->count()), false);
    for (const int row : rows)
        gone[static_cast<std::size_t>(row)] = true;
    QStringList kept;
    for (int i = 0; i < list->count(); ++i)
        if (!gone[static_cast<std::size_t>(i)])
            kept << list->item(i)->text();
    list->clear();
    list->addItems(kept);
}

} // namespace

// Creates no controls, so pointers such as ClientArea and Panel1 are null until ensureControls has
// run; handlers that Qt may call earlier test them first.
TZipView::TZipView(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , archive_(std::make_unique<TUnzipArchive>())
{
    ZipView = this;
    setWindowTitle(caption);
    setFont(platform::font(platform::Face::System, 13));
    // Noted now because the directory panel is built later, when the process may have another
    // current directory.
    startDirectory_ = platform::currentDirectory();
}

void TZipView::ensureControls()
{
    // ClientArea doubles as the mark that the controls exist, so showing the window again builds
    // nothing twice.
    if (ClientArea)
        return;
    createMenu();
    createControls();
    // Needs ClientArea as the panel's parent and Listbox2 as the start of its tab order, so it
    // follows createControls.
    createDirectoryPanel();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(ClientArea);
    // The dialog takes the size of its menu bar and client area together and cannot be resized by
    // the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Last, because it needs the controls made above, and because the drive and directory set
    // while building then reach no handler of this window.
    connectHandlers();
}

void TZipView::setVisible(bool visible)
{
    // Both show() and exec() come through here. The controls must exist before the base class
    // shows the window, since its show event runs FormShow, which fills them.
    if (visible)
        ensureControls();
    QDialog::setVisible(visible);
}

TZipView::~TZipView()
{
    // A window constructed later may have taken the pointer over; then it must stay.
    if (ZipView == this)
        ZipView = nullptr;
}

void TZipView::createMenu()
{
    MainMenu1 = new QMenuBar(this);
    Options1 = MainMenu1->addMenu(QStringLiteral("&Options"));
    Open1 = Options1->addAction(QStringLiteral("&Open"));
    Open1->setEnabled(false);
    ExtractTo1 = Options1->addAction(QStringLiteral("&Change Directory"));
    Extract1 = Options1->addAction(QStringLiteral("&Extract Files"));
    Extract1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    // Follows the destination list: the handlers enable it once that list holds a line and disable
    // it when the list is empty. While it is disabled its shortcut does nothing either.
    Extract1->setEnabled(false);
    Options1->addSeparator();
    Exit1 = Options1->addAction(QStringLiteral("E&xit"));
}

void TZipView::createControls()
{
    ClientArea = new QWidget(this);
    // The children are placed by pixel coordinates inside this area, so it is fixed at the size
    // they were laid out for.
    ClientArea->setFixedSize(375, 399);
    const QFont heading = platform::font(platform::Face::SansSerif, 11, true);
    const QFont small = platform::font(platform::Face::SmallFonts, 9, true);

    SrcLabel = label(ClientArea, QStringLiteral("Source List:"), heading, {10, 8}, {73, 16});
    Label1 = label(ClientArea, QString(), heading, {88, 8});
    Listbox1 = entryList(ClientArea, QRect(7, 24, 361, 153));
    IncludeBtn = glyphButton(ClientArea, QRect(18, 177, 23, 25), Arrow::Down, 1, QStringLiteral("Include"),
                             QStringLiteral("Move the selected entries to the destination list"), Qt::ALT | Qt::Key_I);
    IncAllBtn = glyphButton(ClientArea, QRect(42, 177, 23, 25), Arrow::Down, 2, QStringLiteral("Include all"),
                            QStringLiteral("Move every entry to the destination list"), Qt::ALT | Qt::Key_A);
    Gauge1 = new platform::TGauge(ClientArea);
    Gauge1->setGeometry(123, 190, 129, 20);
    Gauge1->setProgress(0);
    Gauge1->hide();
    ExAllBtn = glyphButton(ClientArea, QRect(310, 199, 23, 25), Arrow::Up, 2, QStringLiteral("Exclude all"),
                           QStringLiteral("Move every entry back to the source list"), Qt::ALT | Qt::Key_L);
    // The destination list starts empty, so there is nothing to move back yet; SetButtons takes
    // over from the first move.
    ExAllBtn->setEnabled(false);
    ExcludeBtn = glyphButton(ClientArea, QRect(334, 199, 23, 25), Arrow::Up, 1, QStringLiteral("Exclude"),
                             QStringLiteral("Move the selected entries back to the source list"), Qt::ALT | Qt::Key_E);
    ExcludeBtn->setEnabled(false);
    DstLabel = label(ClientArea, QStringLiteral("Destination List:"), heading, {10, 208}, {97, 16});
    Listbox2 = entryList(ClientArea, QRect(7, 224, 361, 153));
    Label2 = label(ClientArea, QStringLiteral("Files will be extracted to:"), small, {8, 384});
    Label3 = label(ClientArea, QString(), small, {139, 384});

    SrcLabel->setBuddy(Listbox1);
    DstLabel->setBuddy(Listbox2);
    platform::setAccessible(Listbox1, QStringLiteral("Source list"),
                            QStringLiteral("Entries of the archive; Enter or Insert moves the current one down"));
    platform::setAccessible(Listbox2, QStringLiteral("Destination list"),
                            QStringLiteral("Entries to extract; Delete moves the current one back"));
    Label1->setAccessibleDescription(QStringLiteral("Number of entries in the source list"));
    Label3->setAccessibleDescription(QStringLiteral("Target directory"));
    platform::setAccessible(Gauge1, QStringLiteral("Extraction progress"));
    // The filter sees a key before the list does, which lets eventFilter turn Enter, Insert and
    // Delete into moves.
    Listbox1->installEventFilter(this);
    Listbox2->installEventFilter(this);
    QWidget* const order[] = {Listbox1, IncludeBtn, IncAllBtn, ExAllBtn, ExcludeBtn, Listbox2};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TZipView::createDirectoryPanel()
{
    // The panel lies on top of the lists in the same parent and stays hidden until ExtractTo1Click
    // shows it.
    Panel1 = new platform::TPanel(ClientArea);
    Panel1->setGeometry(64, 40, 249, 289);
    Panel1->setBevelInner(platform::bvRaised);
    Panel1->setBevelOuter(platform::bvLowered);
    Panel1->setBevelWidth(2);
    Panel1->setBorderWidth(1);
    Panel1->hide();

    newdir = new QPushButton(QStringLiteral("New Directory"), Panel1);
    newdir->setGeometry(44, 16, 100, 25);
    dlb2 = new TDirectoryListBox(Panel1);
    dlb2->setGeometry(24, 48, 145, 135);
    dlb2->setItemHeight(16);
    drive = new TDriveComboBox(Panel1);
    drive->setGeometry(24, 186, 145, 22);
    // The directory list starts with a directory of its own and is moved only when that differs
    // from the one noted by the constructor. The drive box has to agree with it, because
    // newdirClick takes its root from the drive while DirName follows the directory list; this is
    // why the failure branch sets the drive back.
    if (!startDirectory_.isEmpty() && startDirectory_ != dlb2->Directory()) {
        drive->setDrive(startDirectory_);
        try {
            dlb2->setDirectory(startDirectory_);
        } catch (const platform::Error&) {
            drive->setDrive(dlb2->Directory());  // gone since: the current one it is
        }
    }
    // The text is a placeholder that FormActivate replaces with the directory list's choice.
    DirName = label(Panel1, QStringLiteral("DirName"), font(), {8, 216});
    Ok = new QPushButton(QStringLiteral("OK"), Panel1);
    Ok->setGeometry(64, 248, 70, 25);
    platform::setAccessible(Panel1, QStringLiteral("Target directory"));
    platform::setAccessible(dlb2, QStringLiteral("Directories"));
    platform::setAccessible(drive, QStringLiteral("Drive"));
    DirName->setAccessibleDescription(QStringLiteral("Chosen directory"));
    setTabOrder(Listbox2, newdir);
    setTabOrder(newdir, dlb2);
    setTabOrder(dlb2, drive);
    setTabOrder(drive, Ok);
}

void TZipView::connectHandlers()
{
    // The generic lambda accepts and drops whatever a signal carries, such as the checked state of
    // clicked, so one kind of member function without parameters serves them. With this as
    // context, the connections end together with the window.
    const auto on = [this](auto* sender, auto signal, void (TZipView::*method)()) {
        connect(sender, signal, this, platform::handler([this, method](auto&&...) { (this->*method)(); }));
    };
    on(IncludeBtn, &QToolButton::clicked, &TZipView::IncludeBtnClick);
    on(IncAllBtn, &QToolButton::clicked, &TZipView::IncAllBtnClick);
    on(ExcludeBtn, &QToolButton::clicked, &TZipView::ExcludeBtnClick);
    on(ExAllBtn, &QToolButton::clicked, &TZipView::ExcAllBtnClick);
    on(Extract1, &QAction::triggered, &TZipView::Extract1Click);
    on(ExtractTo1, &QAction::triggered, &TZipView::ExtractTo1Click);
    on(Exit1, &QAction::triggered, &TZipView::Button3Click);
    on(Ok, &QPushButton::clicked, &TZipView::OkClick);
    on(newdir, &QPushButton::clicked, &TZipView::newdirClick);
    dlb2->OnChange = platform::handler([this](QObject*) { dlb2Change(); });
    drive->OnChange = platform::handler([this](QObject*) { driveChange(); });
}

int TZipView::ShowModal()
{
    // exec() would build the controls too, but only after the window had been centred; the size
    // has to be final before centreOnScreen uses it.
    ensureControls();
    adjustSize();
    centreOnScreen();
    return exec();
}

void TZipView::centreOnScreen()
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The owner's screen is preferred, so the dialog opens where the user is working and not
    // necessarily on the primary screen.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is not known before the window is shown: take the owner's as its measure.
    QMargins frame;
    if (owner && owner->isVisible()) {
        const QRect outer = owner->frameGeometry();
        const QRect inner = owner->geometry();
        // The distance between the outer and the inner rectangle on each side: an outer top of 100
        // and an inner top of 130 give a top margin of 30. Without a visible owner the margins
        // stay 0.
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QRect area = screen->availableGeometry();
    const QSize outside = size().grownBy(frame);
    // QRect::center rounds down, giving 959 for an area 1920 wide from 0, and the added 1 makes up
    // for it. A window 400 wide then lands at 760, with 760 pixels left on its other side as well.
    QPoint at = area.center() - QPoint(outside.width() / 2, outside.height() / 2) + QPoint(1, 1);
    // Kept on the screen; a window larger than the screen shows its top left corner.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - outside.width())));
    // bottom() is the last row inside the area, hence the + 1: an area 1080 high from 0 and a
    // window 449 high allow y up to 631. The outer max is applied last, so the top edge wins when
    // both limits cannot be met.
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outside.height())));
    move(at);
}

void TZipView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Listing again then would refill the source list although lines had already been
    // moved to the destination.
    if (event->spontaneous())
        return;
    // FormShow may open a message box, and that changes which window is active. The pending flag
    // is set only after it has returned, so FormActivate does not run in between.
    platform::guarded([this] { FormShow(); });
    // Runs when the window becomes active, or with the first event of its loop if it is
    // not made active first.
    activatePending_ = true;
    QTimer::singleShot(0, this, [this] {
        // This timer and changeEvent both test and clear the flag, so whichever comes first runs
        // FormActivate and the other does nothing. The window may also have been closed before the
        // timer fires.
        if (activatePending_ && isVisible()) {
            activatePending_ = false;
            platform::guarded([this] { FormActivate(); });
        }
    });
}

void TZipView::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The event is sent on losing activation too, so the state is checked as well as the type.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && activatePending_) {
        activatePending_ = false;
        platform::guarded([this] { FormActivate(); });
    }
}

void TZipView::keyPressEvent(QKeyEvent* event)
{
    // Handled here because QDialog would close the window at once. With the directory panel open,
    // the first Escape closes only the panel and the second one the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (Panel1 && Panel1->isVisible()) {
            // As if the panel had never been opened: the target stays as it was.
            closeDirectoryPanel();
        } else {
            Button3Click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TZipView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != Listbox1 && watched != Listbox2))
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys of the numeric keypad carry KeypadModifier, so it is masked out and keypad Enter counts
    // as Enter. Combinations such as Shift+Delete are left to the list.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QDialog::eventFilter(watched, event);
    const bool source = watched == Listbox1;
    const bool include = source && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                                    || key->key() == Qt::Key_Insert);
    const bool exclude = !source && key->key() == Qt::Key_Delete;
    if (!include && !exclude)
        return QDialog::eventFilter(watched, event);
    // The cast holds because only the two lists get past the first test.
    auto* list = static_cast<QListWidget*>(watched);
    // The current line is the one moved when nothing is selected.
    if (list->selectedItems().isEmpty() && list->currentItem())
        list->currentItem()->setSelected(true);
    platform::guarded([this, include] { include ? IncludeBtnClick() : ExcludeBtnClick(); });
    // The key has been used up; returning true keeps the list from acting on it as well.
    return true;
}

void TZipView::done(int result)
{
    // Closing now would run FormClose, which clears the lists and closes the archive that UnZip is
    // still reading. The flag is tested here because close(), Escape and the title bar's button
    // end up in done() through QDialog.
    if (extracting_)
        return;  // closes once the extraction is over
    // Keeps the timer started by showEvent from running FormActivate for a window that is already
    // closed.
    activatePending_ = false;
    platform::guarded([this] { FormClose(); });
    QDialog::done(result);
}

void TZipView::FormShow()
{
    if (!ZipFileName.isEmpty()) {
        // Only the source list is emptied here; FormClose has emptied the destination list at the
        // end of the previous showing.
        Listbox1->clear();
        IncludeBtn->setEnabled(true);
        IncAllBtn->setEnabled(true);
        PUnzipRequest request;
        NewUnzipRequest(request, this, Listbox1);
        request->ArchivePath = ZipFileName;
        request->ListFiles = 1;
        // Listing through archive_ leaves the archive open for the extractions that follow, so its
        // directory need not be read again for each entry.
        request->Archive = archive_.get();
        const int code = CallUnzipLibrary(*request);
        // The text and the flag are copied out because the user block is freed together with the
        // request below.
        const QString failure = request->UserBlock->FailureText;
        const bool damaged = request->UserBlock->Damaged;
        FreeUnzipRequest(request);
        // An archive that cannot be read is not shown as an empty one, nor a damaged one as
        // sound. Another warning (data before the archive) is told when entries are extracted.
        if (code > platform::unzip::Warning)
            platform::messageDlg(QStringLiteral("Unzip failed - %1\n%2").arg(failure, ZipFileName),
                                 platform::MsgType::Error, platform::MsgButtons::Ok);
        else if (damaged)
            platform::messageDlg(QStringLiteral("%1\n%2").arg(failure, ZipFileName), platform::MsgType::Warning,
                                 platform::MsgButtons::Ok);
    }
    setCaption(Label1, QString::number(Listbox1->count()));
}

void TZipView::FormActivate()
{
    // Each showing starts from the directory list's choice. A target set by newdirClick is written
    // only to the labels, so it does not outlast the showing in which it was made.
    setCaption(DirName, dlb2->Directory());
    setCaption(Label3, DirName->text());
}

void TZipView::FormClose()
{
    Listbox1->clear();
    Listbox2->clear();
    Extract1->setEnabled(false);
    // Only the archive is closed; the object stays and can open the next archive when the dialog
    // is shown again.
    archive_->close();
}

void TZipView::MoveSelected(QListWidget* List, QListWidget* Lines)
{
    const std::vector<int> rows = selectedRows(List);
    if (rows.empty())
        return;
    QStringList moved;
    moved.reserve(static_cast<qsizetype>(rows.size()));
    // Collected from the bottom up, so the lines arrive in reverse: rows 2, 5 and 7 are appended
    // as 7, 5, 2. The texts are copied before removeRows deletes the items.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        moved << List->item(*row)->text();
    Lines->addItems(moved);
    removeRows(List, rows);
}

int TZipView::GetFirstSelection(QListWidget* List) const
{
    // Callers ask before MoveSelected, since the selection goes away with the moved lines. The
    // answer is the lowest selected row, or -1 for none.
    const std::vector<int> rows = selectedRows(List);
    return rows.empty() ? -1 : rows.front();
}

void TZipView::SetItem(QListWidget* List, int Index)
{
    List->setFocus();
    const int last = List->count() - 1;
    // Selects the line that moved up into the gap, or the new last line when the gap was at the
    // end: after rows 7 to 9 of 10 have gone, Index 7 becomes row 6. An Index of -1 goes to the
    // top. For an empty list last is -1, so the test below fails and only the focus and the
    // buttons change.
    const int row = Index == -1 ? 0 : std::min(Index, last);
    if (row >= 0 && row <= last) {
        const QModelIndex index = List->model()->index(row, 0);
        // NoUpdate moves the current row without touching the selection; the next line then adds
        // this row to it.
        List->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        List->item(row)->setSelected(true);
    }
    SetButtons();
}

void TZipView::SetButtons()
{
    // Covers the four arrow buttons only. The Extract Files action is switched by the callers
    // themselves.
    const bool source = Listbox1->count() > 0;
    const bool destination = Listbox2->count() > 0;
    IncludeBtn->setEnabled(source);
    IncAllBtn->setEnabled(source);
    ExcludeBtn->setEnabled(destination);
    ExAllBtn->setEnabled(destination);
}

void TZipView::IncludeBtnClick()
{
    // Read before the move, so that SetItem can put the selection back at the same place
    // afterwards.
    const int first = GetFirstSelection(Listbox1);
    MoveSelected(Listbox1, Listbox2);
    SetItem(Listbox1, first);
    if (Listbox2->count() > 0)
        Extract1->setEnabled(true);
}

void TZipView::ExcludeBtnClick()
{
    const int first = GetFirstSelection(Listbox2);
    MoveSelected(Listbox2, Listbox1);
    SetItem(Listbox2, first);
    // Extraction stays possible as long as one line is left in the destination list.
    if (Listbox2->count() == 0)
        Extract1->setEnabled(false);
}

void TZipView::IncAllBtnClick()
{
    // The lines keep their order here, unlike in MoveSelected, and are appended after those
    // already in the destination.
    Listbox2->addItems(texts(Listbox1));
    Listbox1->clear();
    // The source list is empty by now, so this gives it the focus and updates the buttons but
    // selects nothing.
    SetItem(Listbox1, 0);
    if (Listbox2->count() > 0)
        Extract1->setEnabled(true);
}

void TZipView::ExcAllBtnClick()
{
    Listbox1->addItems(texts(Listbox2));
    Listbox2->clear();
    // With the destination list emptied there is nothing to extract, whatever was in it before.
    Extract1->setEnabled(false);
    SetItem(Listbox2, 0);
}

void TZipView::Extract1Click()
{
    // The question shows the text of DirName, which is the same text UnZip reads as its target.
    const platform::MsgResult answer = platform::messageDlg(
        QStringLiteral("Files will be extracted to ") + DirName->text(), platform::MsgType::Confirmation,
        platform::MsgButtons::YesNo);
    if (answer == platform::MsgResult::Yes)
        UnZip();
}

TZipView::LineResult TZipView::extractLine(const QString& line, const QString& target,
                                           const std::function<void()>& pump)
{
    PUnzipRequest request;
    NewUnzipRequest(request, this, nullptr);
    request->UserBlock->ExtractDir = target;
    request->Options = 0;
    // One request for each line, so that UnZip learns the outcome of every entry separately
    // instead of only the worst code of a batch.
    request->NameCount = 1;
    request->ArchivePath = ZipFileName;
    request->Pump = pump;
    // The shared archive also carries the run that UnZip has opened on it; an archive made for
    // this call alone would forget the answers given so far.
    request->Archive = archive_.get();
    const auto nameColumn = static_cast<qsizetype>(platform::unzip::ListingColumns);
    // The columns before the path take 27 characters, so mid(27) starts at the 28th, where the
    // stored path begins.
    request->NameList = {line.mid(nameColumn)};  // empty for a line shorter than the columns
    LineResult result;
    result.code = CallUnzipLibrary(*request);
    // The results are copied out before the request, which owns the user block, is freed.
    result.targetEntered = request->UserBlock->TargetEntered;
    result.extracted = request->UserBlock->Extracted > 0;
    result.failure = request->UserBlock->FailureText;
    FreeUnzipRequest(request);
    return result;
}

namespace {

// Lets the window answer while a long operation runs on its thread: now and then, pending
// events other than the user's input are handled, so the window repaints (the gauge with
// it) and timers run. Input waits until the operation is over.
class Responsive {
public:
    static constexpr int intervalMs = 40;

    Responsive() { clock_.start(); }
    void operator()()
    {
        // Called for each entry and from within long ones; the time check limits event handling to
        // about 25 times a second, so small files are not slowed down by it.
        if (clock_.elapsed() < intervalMs)
            return;
        // Excluded input is not lost: Qt keeps it queued and delivers it once events are processed
        // without this flag.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Restarted after the events, so the time they took does not count and at least one
        // interval of work lies between two rounds.
        clock_.restart();
    }

private:
    QElapsedTimer clock_;
};

} // namespace

void TZipView::UnZip()
{
    // Taken once: events handled during the run must not change what is extracted where.
    const QStringList lines = texts(Listbox2);
    const QString target = DirName->text();
    const int count = static_cast<int>(lines.size());
    Gauge1->setRange(0, count);
    Gauge1->setProgress(0);
    Gauge1->show();
    int extracted = 0;
    std::vector<Problem> problems;
    std::vector<int> kept;  // lines whose entry failed and is not in place
    {
        // Makes done() refuse to close the window. The guard resets the flag on the early return
        // and on an exception too, since otherwise the dialog could no longer be closed.
        extracting_ = true;
        const auto over = qScopeGuard([this] { extracting_ = false; });
        Responsive responsive;
        const std::function<void()> pump = [&responsive] { responsive(); };
        // Declared last in this block and so destroyed first, while extracting_ is still true. Its
        // end is when the directories made by the run get their own times and permissions, and
        // that comes before the outcome is reported.
        const TUnzipRun run(*archive_);
        for (int i = 0; i < count; ++i) {
            // The gauge advances before the entry is extracted, so it counts the entry being
            // worked on; the call after it gives the window a chance to repaint.
            Gauge1->AddProgress(1);
            responsive();
            const LineResult result = extractLine(lines.at(i), target, pump);
            if (!result.targetEntered) {
                // Reported once by the binding; nothing was written and the lists stay.
                Gauge1->hide();
                return;
            }
            extracted += result.extracted ? 1 : 0;
            // An entry that is in place leaves the list even with a warning, while a failed one
            // stays for another try. Codes 0, 1 with the entry in place and 82 without it give two
            // extracted, one line kept and two problems.
            if (result.code != 0 && !result.extracted)
                kept.push_back(i);
            // A code that came without a text of its own, as for bad parameters, falls back on the
            // general message for it.
            if (result.code != 0)
                problems.push_back({result.code, result.failure.isEmpty()
                                                     ? UnzipErrorText(static_cast<std::int16_t>(result.code))
                                                     : result.failure});
        }
    }
    Gauge1->hide();
    // Refilled from the copy taken at the start, because kept holds indexes into lines and not
    // into the widget's present rows.
    Listbox2->clear();
    QStringList left;
    for (const int i : kept)
        left << lines.at(i);
    Listbox2->addItems(left);
    setCaption(Label1, QString::number(Listbox1->count()));
    // Set directly, since only the destination list has changed; SetItem would also move the focus
    // and the selection.
    Extract1->setEnabled(Listbox2->count() > 0);
    ExcludeBtn->setEnabled(Listbox2->count() > 0);
    ExAllBtn->setEnabled(Listbox2->count() > 0);
    reportOutcome(problems, extracted, count);
}

void TZipView::reportOutcome(std::vector<Problem> problems, int extracted, int count)
{
    // Entries with code 0 are not recorded, so an empty vector means that each line was extracted
    // without remark.
    if (problems.empty()) {
        platform::messageDlg(QStringLiteral("Unzip success"), platform::MsgType::Information,
                             platform::MsgButtons::Ok);
        return;
    }
    // The worst first, each kind in the order met; a warning (code 1) means every entry that
    // is not named came out intact, and is not told as a failure.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.code > b.code; });
    constexpr std::size_t named = 5;
    // The front holds the highest code after the sort, so if that is a Warning the rest are
    // warnings too.
    const bool warnings = problems.front().code == platform::unzip::Warning;
    QString text = (warnings ? QStringLiteral("Unzip done with warnings - ") : QStringLiteral("Unzip failed - "))
        + problems.front().text;
    // Starts at 1 because the first text is already in the headline. With 8 problems, 5 are named
    // and the line after them counts 3 more.
    for (std::size_t i = 1; i < std::min(named, problems.size()); ++i)
        text += QLatin1Char('\n') + problems[i].text;
    if (problems.size() > named)
        text += QStringLiteral("\n... and %1 more entries with problems.").arg(problems.size() - named);
    text += QStringLiteral("\n%1 of %2 entries extracted.").arg(extracted).arg(count);
    platform::messageDlg(text, warnings ? platform::MsgType::Warning : platform::MsgType::Error,
                         platform::MsgButtons::Ok);
}

void TZipView::ExtractTo1Click()
{
    // Choosing the menu item again while the panel is open must not overwrite the noted widget
    // with one of the panel's own controls.
    if (!Panel1->isVisible())
        focusBeforePanel_ = focusWidget();
    Panel1->show();
    Panel1->raise();
    // The lists below are covered: the keys go to the panel.
    dlb2->setFocus(Qt::OtherFocusReason);
}

void TZipView::closeDirectoryPanel()
{
    Panel1->hide();
    QWidget* back = focusBeforePanel_;
    focusBeforePanel_ = nullptr;
    // The noted widget may no longer be a fit place for the focus, for instance a button disabled
    // in the meantime; the source list then takes it.
    if (!platform::takesTabFocus(back))
        back = Listbox1;
    back->setFocus(Qt::OtherFocusReason);
}

bool TZipView::focusNextPrevChild(bool next)
{
    // While the panel is open, Tab goes round its four controls and does not reach the lists it
    // covers. Panel1 is tested because the controls may not have been built yet.
    if (Panel1 && Panel1->isVisible() && platform::cycleFocus({newdir, dlb2, drive, Ok}, next))
        return true;
    return QDialog::focusNextPrevChild(next);
}

void TZipView::OkClick()
{
    closeDirectoryPanel();
    ExtractTo();
}

void TZipView::ExtractTo()
{
    // DirName is part of the panel and disappears with it; this label keeps the target readable in
    // the main area.
    setCaption(Label3, DirName->text());
}

void TZipView::newdirClick()
{
    // Closed before the question is asked, so the panel is gone whether or not a name is given.
    closeDirectoryPanel();
    platform::InputRequest request;
    request.caption = caption;
    request.prompt = QStringLiteral("Directory Name");
    const QString name = platform::dialogs().inputBox(request).value_or(QString());
    if (name.isEmpty())
        return;  // cancelled, or no name: nothing changes
    // Directly under the root of the chosen drive, whatever the directory list shows.
    const QString root = drive->Drive();
    // The separator is added only where the root lacks one: "/" and "new" give "/new",
    // "/media/usb" and "new" give "/media/usb/new".
    const QString path = root.endsWith(QLatin1Char('/')) ? root + name : root + QLatin1Char('/') + name;
    if (platform::directoryExists(path)) {
        platform::messageDlg(QStringLiteral("Directory already exists"), platform::MsgType::Warning,
                             platform::MsgButtons::Ok);
    } else {
        platform::makeDirectory(path);  // its error names the path and the system's reason
        platform::messageDlg(QStringLiteral("Created directory ") + path, platform::MsgType::Confirmation,
                             platform::MsgButtons::Ok);
    }
    // Reached for a directory that existed already as well as for a new one, so either becomes the
    // target. An error thrown by makeDirectory leaves the function earlier, and the old target
    // stays.
    setCaption(DirName, path);
    setCaption(Label3, DirName->text());
}

void TZipView::dlb2Change()
{
    // Browsing writes straight into DirName, so the panel shows the directory before OK is
    // pressed.
    setCaption(DirName, dlb2->Directory());
}

void TZipView::driveChange()
{
    dlb2->setDrive(drive->Drive());
}

void TZipView::Button3Click()
{
    // Goes through QDialog's own closing and so reaches done(), which refuses while an extraction
    // runs.
    close();
}
