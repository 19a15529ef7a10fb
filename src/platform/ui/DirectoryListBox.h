#pragma once
#include "platform/core/NotifyEvent.h"
#include "platform/os/NameList.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QListView>
#include <QString>
#include <optional>
#include <vector>

namespace platform {
class ListItemDelegate;

// Items of the directory list: the chain from the drive's root down to the directory, then
// the directory's sub-directories one level deeper.
class DirectoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        QString label;
        QString path;
        int level = 0;
        bool open = false;  // on the chain (an opened folder)
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const Item& item(int row) const { return items_[static_cast<std::size_t>(row)]; }
    void setItems(std::vector<Item> items);

private:
    const QIcon& folderIcon(bool open) const;

    std::vector<Item> items_;
    mutable QIcon openFolder_;
    mutable QIcon closedFolder_;
};
} // namespace platform

// The directory list: the directories from the root of its drive down to its directory,
// then that directory's sub-directories (hidden ones left out). A double click or Enter on
// an item opens it.
class TDirectoryListBox : public QListView {
    Q_OBJECT
public:
    // Starts on the current directory, showing its chain; its sub-directories are read by the
    // first Update or setDirectory.
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    // Root of the drive holding Directory.
    QString Drive() const { return drive_; }
    // For a different drive, moves to that drive's current directory.
    void setDrive(const QString& root);

    // Full path of the directory shown.
    QString Directory() const { return directory_; }
    // Shows path; throws IOError, changing nothing, when it cannot be read. A large directory
    // is read in slices with events handled between them; a read started meanwhile (by one of
    // those events) takes over, and this one then changes nothing.
    void setDirectory(const QString& path);

    // Reads the sub-directories of Directory again, as setDirectory reads.
    void Update();

    // With this on, each read of a directory also keeps the names of its regular files (the
    // same read: the directory is not read twice), for takeFiles. Off at first.
    void setCollectFiles(bool on) { collectFiles_ = on; }
    // The regular files of Directory from its last read, handed over once; nothing when that
    // read collected none.
    std::optional<platform::NameList> takeFiles();

    int ItemHeight() const;
    void setItemHeight(int height);

    // Items as shown: label and full path.
    int Count() const;
    QString Item(int row) const;
    QString ItemPath(int row) const;
    // What a double click on the item does: makes its path the directory.
    void OpenItem(int row);

    // Fires whenever Directory changes.
    TNotifyEvent OnChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One letter from Update: the view's own repaint is not for callers.
    using QListView::update;

    // Reads directory and shows it; false when a later read took over or the list is gone.
    bool load(const QString& directory);

    platform::DirectoryModel* model_;
    platform::ListItemDelegate* delegate_;
    QString directory_;
    QString drive_;
    bool read_ = false;  // directory_'s sub-directories are listed
    bool collectFiles_ = false;
    int reads_ = 0;  // counts reads begun, so that a read knows when a later one took over
    std::optional<platform::NameList> files_;
};
