#pragma once
#include "platform/os/NameList.h"
#include "platform/core/NotifyEvent.h"

#include <QAbstractListModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QString>



namespace platform {
class ListItemDelegate;

// The names of the file list, one block of memory for the lot: a directory of a hundred
// thousand files stays quick to read and to scroll.
class FileNameModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const NameList& names() const { return names_; }
    void setNames(NameList names);

private:
    NameList names_;
};
} // namespace platform

// The file list: the regular files of its directory (links to regular files included,
// hidden files left out) whose names match its mask without regard to case, shown as the
// file system spells them (bytes that do not decode as "\xHH") and sorted without regard to
// case; one selectable at a time. Item and FileName keep every name's exact bytes.
class TFileListBox : public QListView {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);

    // Full path of the selected file; empty while nothing is selected.
    QString FileName() const;
    // A directory (or a path ending in '/') becomes the list's directory; a file path makes
    // its directory the list's directory and selects the file when it is listed.
    void setFileName(const QString& path);

    // The directory listed; empty until one is set.
    QString Directory() const { return directory_; }
    // Lists path when it differs from Directory.
    void setDirectory(const QString& path);

    // "*.*" at first; an empty mask is taken as "*.*". The list is read again on a change.
    QString Mask() const { return mask_; }
    void setMask(const QString& mask);

    int Count() const;
    QString Item(int row) const;
    // The selected row, or -1.
    int ItemIndex() const { return itemIndex_; }
    void setItemIndex(int row);

    // The companion name field: shows the selected name, or the mask while nothing is selected.
    QLineEdit* FileEdit() const { return fileEdit_; }
    void setFileEdit(QLineEdit* edit);
    // The name the companion field stands for: the selected file's exact name while the field
    // shows it (a name that does not decode is shown otherwise), else the field's text.
    QString FileEditName() const;

    int ItemHeight() const;
    void setItemHeight(int height);

    // Reads the directory again. Every read makes the directory the current directory and
    // leaves nothing selected; it throws IOError, changing nothing, when it cannot. A large
    // directory is read in slices with events handled between them; a read or listing that
    // comes meanwhile (from one of those events) takes over, and this read then changes nothing.
    void Update();
    // Takes files, the regular files of directory from a read of it just made elsewhere, as
    // its own read of directory: the mask applied, the directory entered, OnChange fired.
    void showListing(const QString& directory, platform::NameList files);

    // Fires after every read of the directory and whenever the selection moves.
    TNotifyEvent OnChange;
    TNotifyEvent OnDblClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Enter on a name does what a double click does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One letter from Update and Mask: the view's own repaint and window mask are not for callers.
    using QListView::mask;
    using QListView::update;

    void read(const QString& directory);
    // Leaves in files the names the mask matches; false, files left as they were, when a later
    // read took over meanwhile or the list is gone.
    bool keepMatching(platform::NameList& files);
    void present(const QString& directory, platform::NameList names);
    void selectionMoved();
    void showInFileEdit();

    platform::FileNameModel* model_;
    platform::ListItemDelegate* delegate_;
    QPointer<QLineEdit> fileEdit_;
    QString directory_;
    QString mask_ = QStringLiteral("*.*");
    int itemIndex_ = -1;
    int reads_ = 0;  // counts reads begun, so that a read knows when a later one took over
};
