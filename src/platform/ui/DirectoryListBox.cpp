/*
 * Shows one directory as a flat list: the folders from its drive's root down to it, then its
 * sub-directories, with depth expressed only by indentation. Opening an item, changing the drive
 * and Update lead to load, which reads in slices, builds the rows and gives them to the model in
 * one reset. Events run between slices, so one read may begin inside another; the counter reads_
 * lets the newest win, and the older one leaves the list alone. OnChange fires from setDirectory,
 * once the new state is in place.
 */
#include "platform/ui/DirectoryListBox.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/os/Drives.h"
#include "platform/core/Error.h"
#include "platform/ui/ListItemDelegate.h"
#include "platform/ui/Slices.h"
#include "platform/core/FileNames.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <utility>

namespace platform {
namespace {

// A plain yellow folder, its front flap tilted back when open; drawn rather than taken from the
// icon theme, whose first look-up costs more than the rest of the list.
QIcon folderGlyph(bool open)
{
    const int size = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(128, 96, 0));
    const double s = size;
    // Measures scale with the style's icon size: at 16 pixels the body spans x 0.5 to 15 and y 4
    // to 13.92, and the tab rises 1.92 above it.
    const QRectF back(0.5, s * 0.25, s - 1.5, s * 0.62);
    QPainterPath tab;
    tab.moveTo(back.left(), back.top());
    tab.lineTo(back.left() + s * 0.08, back.top() - s * 0.12);
    tab.lineTo(back.left() + s * 0.4, back.top() - s * 0.12);
    tab.lineTo(back.left() + s * 0.48, back.top());
    tab.closeSubpath();
    p.setBrush(QColor(224, 176, 32));
    p.drawPath(tab);
    p.drawRect(back);
    p.setBrush(QColor(255, 216, 80));
    if (open) {
        QPainterPath flap;
        flap.moveTo(back.left() + s * 0.2, back.top() + s * 0.2);
        flap.lineTo(s - 0.5, back.top() + s * 0.2);
        flap.lineTo(back.right() - s * 0.12, back.bottom());
        flap.lineTo(back.left(), back.bottom());
        flap.closeSubpath();
        p.drawPath(flap);
    } else {
        p.drawRect(QRectF(back.left(), back.top() + s * 0.12, back.width(), back.height() - s * 0.12));
    }
    return QIcon(pixmap);
}

} // namespace

int DirectoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant DirectoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Item& entry = item(index.row());
    switch (role) {
    // Only the shown text goes through visibleFileName; the stored path stays as it was, since
    // OpenItem needs the real one.
    case Qt::DisplayRole: return platform::visibleFileName(entry.label);
    case Qt::ToolTipRole: return platform::visibleFileName(entry.path);
    case Qt::DecorationRole:
        return folderIcon(entry.open);
    case IndentRole: return entry.level;
    default: return {};
    }
}

const QIcon& DirectoryModel::folderIcon(bool open) const
{
    QIcon& icon = open ? openFolder_ : closedFolder_;
    if (icon.isNull())
        icon = folderGlyph(open);
    return icon;
}

void DirectoryModel::setItems(std::vector<Item> items)
{
    // The reset makes the view drop its current item, so load has to set it again afterwards.
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

} // namespace platform

namespace {

QString childPath(const QString& directory, const QString& name)
{
    // The root directory already ends in a slash: "/" and "usr" give "/usr", while "/usr" and
    // "bin" need one between them.
    return directory == QLatin1String("/") ? directory + name : directory + QLatin1Char('/') + name;
}

// The chain from root down to directory; the last item is directory itself.
std::vector<platform::DirectoryModel::Item> chain(const QString& root, const QString& directory)
{
    std::vector<platform::DirectoryModel::Item> items{{root, root, 0, true}};
    // directory must begin with root, which is cut off by length alone. For "/" and "/home/docs"
    // the rows are "/" at level 0, "home" at 1 and "docs" at 2. After a root such as "/mnt/usb"
    // the rest starts with a slash, and SkipEmptyParts drops the empty piece before it.
    const QStringList parts = directory.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = root;
    for (const QString& part : parts) {
        path = childPath(path, part);
        items.push_back({part, path, static_cast<int>(items.size()), true});
    }
    return items;
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListView(parent),
      model_(new platform::DirectoryModel(this)),
      delegate_(new platform::ListItemDelegate(16, this))
{
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    platform::currentItemOnlyWhileFocused(this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QListView::doubleClicked, this,
            platform::handler([this](const QModelIndex& index) { OpenItem(index.row()); }));
    QString start = platform::currentDirectory();
    if (start.isEmpty())
        start = QStringLiteral("/");
    drive_ = platform::driveOf(start).root;
    directory_ = start;
    model_->setItems(chain(drive_, start));
}

void TDirectoryListBox::setDrive(const QString& root)
{
    const QString target = platform::driveOf(root).root;
    if (target != drive_)
        setDirectory(platform::driveDirectory(target));
}

void TDirectoryListBox::setDirectory(const QString& path)
{
    const QString directory = platform::absolutePath(path);
    // The same path is read only while the constructor's bare chain is showing; Directory does not
    // change, so OnChange stays quiet.
    if (directory == directory_) {
        if (!read_)
            load(directory);
        return;
    }
    if (load(directory))
        fire(OnChange, this);
}

void TDirectoryListBox::Update()
{
    load(directory_);
}

std::optional<platform::NameList> TDirectoryListBox::takeFiles()
{
    // A plain move would leave the optional holding a moved-from list; the exchange makes a second
    // call return nothing.
    return std::exchange(files_, std::nullopt);
}

bool TDirectoryListBox::load(const QString& directory)
{
    const QString root = platform::driveOf(directory).root;
    platform::ListingReader reader(directory, collectFiles_ ? platform::Wanted::Both : platform::Wanted::Directories);
    // If this read has serial 4 and an event between slices opens another folder, reads_ becomes 5
    // and this read gives up at its next check.
    const int serial = ++reads_;
    // An event may also destroy the list. The pointer is then null and is tested first, because
    // reads_ is a member.
    const QPointer<TDirectoryListBox> self(this);
    if (!platform::runInSlices([&reader](platform::StepDeadline deadline) { return reader.step(deadline); },
                               [&] { return self && reads_ == serial; }))
        return false;  // a later read took over, or the list is gone
    // So far only locals and the counter have changed, so an error leaving the read keeps the old
    // directory on view.
    platform::DirectoryListing listing = reader.take();
    const platform::NameList& subdirectories = listing.directories;
    std::vector<platform::DirectoryModel::Item> items = chain(root, directory);
    // Both the row and the level of the directory, as the two are equal along the chain: 2 for
    // "/home/docs", whose sub-directories get level 3.
    const int current = static_cast<int>(items.size()) - 1;
    items.reserve(items.size() + subdirectories.size());
    for (std::size_t i = 0; i < subdirectories.size(); ++i) {
        const QString name = subdirectories.name(i);
        items.push_back({name, childPath(directory, name), current + 1, false});
    }
    model_->setItems(std::move(items));
    directory_ = directory;
    drive_ = root;
    read_ = true;
    // Names from the former read go even when collecting is off, or takeFiles would hand them out
    // for the wrong directory.
    files_.reset();
    if (collectFiles_)
        files_ = std::move(listing.files);
    setCurrentIndex(model_->index(current));
    return true;
}

int TDirectoryListBox::ItemHeight() const
{
    return delegate_->itemHeight();
}

void TDirectoryListBox::setItemHeight(int height)
{
    delegate_->setItemHeight(height);
    // The view does not see the delegate's height change by itself, so a new layout is asked for.
    scheduleDelayedItemsLayout();
}

int TDirectoryListBox::Count() const
{
    return model_->rowCount();
}

QString TDirectoryListBox::Item(int row) const
{
    return model_->item(row).label;
}

QString TDirectoryListBox::ItemPath(int row) const
{
    return model_->item(row).path;
}

void TDirectoryListBox::OpenItem(int row)
{
    // Without a current item keyPressEvent passes -1, which ends here. ItemPath returns its own
    // string, so the path outlives the rows that load replaces.
    if (row >= 0 && row < Count())
        setDirectory(ItemPath(row));
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An exception must not leave a Qt event handler, so a failed read ends in the error box.
        platform::guarded([this] { OpenItem(currentIndex().row()); });
        return;
    }
    QListView::keyPressEvent(event);
}
