/*
 * Lists the files of one directory that match a mask, and keeps an optional line edit showing the
 * selected name or, with none selected, the mask. Update, setDirectory and setMask get names from
 * disk through read, while showListing takes names already read. Both paths sift them with
 * keepMatching and show them with present, and reads_ lets a newer listing stop an older one
 * between slices. A selection made by the user or by setItemIndex comes back through
 * selectionMoved, which updates itemIndex_ and the edit and fires OnChange.
 */
#include "platform/ui/FileListBox.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/core/FileNames.h"
#include "platform/os/Directories.h"
#include "platform/os/Drives.h"
#include "platform/os/FileSearch.h"
#include "platform/ui/ListItemDelegate.h"
#include "platform/ui/Slices.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <chrono>

namespace platform {

int FileNameModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant FileNameModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return visibleFileName(names_.name(static_cast<std::size_t>(index.row())));
}

void FileNameModel::setNames(NameList names)
{
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
}

} // namespace platform

TFileListBox::TFileListBox(QWidget* parent)
    : QListView(parent),
      model_(new platform::FileNameModel(this)),
      delegate_(new platform::ListItemDelegate(15, this))
{
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    platform::currentItemOnlyWhileFocused(this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Has to follow setModel, which gives the view its selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            platform::handler([this](const QItemSelection&, const QItemSelection&) { selectionMoved(); }));
}

QString TFileListBox::FileName() const
{
    return itemIndex_ < 0 ? QString() : platform::joinPath(directory_, Item(itemIndex_));
}

void TFileListBox::setFileName(const QString& path)
{
    const QString absolute = platform::absolutePath(path);
    const QFileInfo info(absolute);
    // A trailing slash makes the path a directory without asking the disk; otherwise the last part
    // is taken as a file name unless a directory has that path.
    if (path.endsWith(QLatin1Char('/')) || platform::directoryExists(absolute)) {
        setDirectory(absolute);
        return;
    }
    setDirectory(info.path());
    const qsizetype row = model_->names().indexOf(info.fileName());
    setItemIndex(static_cast<int>(row));
}

void TFileListBox::setDirectory(const QString& path)
{
    const QString absolute = platform::absolutePath(path);
    if (absolute != directory_)
        read(absolute);
}

void TFileListBox::setMask(const QString& mask)
{
    const QString value = mask.isEmpty() ? QStringLiteral("*.*") : mask;
    if (value == mask_)
        return;
    mask_ = value;
    // Without a directory there is nothing to sift, so only the edit changes. Otherwise the disk
    // is read again, because names the old mask rejected were not kept.
    if (directory_.isEmpty())
        showInFileEdit();
    else
        read(directory_);
}

int TFileListBox::Count() const
{
    return model_->rowCount();
}

QString TFileListBox::Item(int row) const
{
    return model_->names().name(static_cast<std::size_t>(row));
}

void TFileListBox::setItemIndex(int row)
{
    // A row out of range means no selection. itemIndex_ is not written here: the selection model's
    // signal brings selectionMoved, which does that.
    const int wanted = row >= 0 && row < Count() ? row : -1;
    if (wanted == itemIndex_)
        return;
    if (wanted < 0) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(wanted);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void TFileListBox::setFileEdit(QLineEdit* edit)
{
    fileEdit_ = edit;
    showInFileEdit();
}

QString TFileListBox::FileEditName() const
{
    if (!fileEdit_)
        return {};
    const QString shown = fileEdit_->text();
    // The edit holds the form made by visibleFileName, which need not equal the real name. While
    // it still matches the selected item, the real name is returned; other text comes back as it
    // stands.
    if (itemIndex_ >= 0 && shown == platform::visibleFileName(Item(itemIndex_)))
        return Item(itemIndex_);
    return shown;
}

int TFileListBox::ItemHeight() const
{
    return delegate_->itemHeight();
}

void TFileListBox::setItemHeight(int height)
{
    delegate_->setItemHeight(height);
    scheduleDelayedItemsLayout();
}

void TFileListBox::Update()
{
    read(directory_.isEmpty() ? platform::currentDirectory() : directory_);
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    platform::guarded([this] { fire(OnDblClick, this); });
}

void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out; with Ctrl, Shift or
    // Alt held, the key goes to the view.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // As a double click on it would, Enter selects the current name first.
        if (currentIndex().isValid() && currentIndex().row() != itemIndex_)
            setItemIndex(currentIndex().row());
        platform::guarded([this] { fire(OnDblClick, this); });
        return;
    }
    QListView::keyPressEvent(event);
}

bool TFileListBox::keepMatching(platform::NameList& files)
{
    const platform::FileMask ready(mask_);
    if (ready.matchesEveryName())
        return true;
    // A large directory is sifted in slices, as it is read.
    platform::NameList kept;
    // Lives outside the lambda, as kept does, so each slice goes on where the last one stopped.
    std::size_t next = 0;
    const auto sift = [&](platform::StepDeadline deadline) {
        while (next < files.size()) {
            // The clock is read once per batch: 10,000 names give batches ending at 4096, 8192 and
            // 10,000. As the check follows the batch, even a slice that starts past its deadline
            // makes progress.
            const std::size_t end = std::min(files.size(), next + 4096);
            for (; next < end; ++next)
                if (ready.matchesBytes(files.at(next)))
                    kept.add(files.at(next));
            if (std::chrono::steady_clock::now() >= deadline)
                break;
        }
        return next == files.size();
    };
    // Sifting belongs to the read or listing that called it, so the serial is taken over, not
    // raised; callers must have raised reads_ already.
    const int serial = reads_;
    const QPointer<TFileListBox> self(this);
    if (!platform::runInSlices(sift, [&] { return self && reads_ == serial; }))
        return false;
    kept.compact();
    // Replaced only after the last slice, so an overtaken sift leaves the caller's names whole.
    files = std::move(kept);
    return true;
}

void TFileListBox::read(const QString& directory)
{
    platform::ListingReader reader(directory, platform::Wanted::Files);
    const int serial = ++reads_;
    const QPointer<TFileListBox> self(this);
    if (!platform::runInSlices([&reader](platform::StepDeadline deadline) { return reader.step(deadline); },
                               [&] { return self && reads_ == serial; }))
        return;  // a later read took over, or the list is gone
    platform::NameList files = std::move(reader.take().files);
    if (keepMatching(files))
        present(directory, std::move(files));
}

void TFileListBox::showListing(const QString& directory, platform::NameList files)
{
    ++reads_;  // a read still going on in an outer slice is overtaken by this listing
    // The mask applies to names handed over as well. The path is made absolute because
    // setDirectory compares absolute paths to see whether a read is needed.
    if (keepMatching(files))
        present(platform::absolutePath(directory), std::move(files));
}

void TFileListBox::present(const QString& directory, platform::NameList names)
{
    // Comes before any change to the list, so an error leaving this call keeps the former names,
    // directory and selection.
    platform::enterDirectory(directory);
    model_->setNames(std::move(names));
    directory_ = directory;
    // A model reset clears the selection without sending selectionChanged, so selectionMoved does
    // not run and the index is cleared here. OnChange then fires even when the same directory was
    // read again.
    itemIndex_ = -1;
    showInFileEdit();
    fire(OnChange, this);
}

void TFileListBox::selectionMoved()
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.constFirst().row();
    if (row == itemIndex_)
        return;
    // Index and edit are updated before the event, so a handler that asks for FileName or
    // FileEditName gets the new item.
    itemIndex_ = row;
    showInFileEdit();
    fire(OnChange, this);
}

void TFileListBox::showInFileEdit()
{
    // This replaces what the user has typed, on a new listing as well as on a new selection.
    if (fileEdit_)
        fileEdit_->setText(itemIndex_ >= 0 ? platform::visibleFileName(Item(itemIndex_)) : mask_);
}
