#pragma once
#include "platform/core/NotifyEvent.h"

#include <QComboBox>
#include <QString>

// The drive combo box: lists the drives of this system, each shown as its short name and its
// root (mount point). A drive is identified by its root.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // Root of the chosen drive; at first the drive of the current directory.
    QString Drive() const { return drive_; }
    // Chooses the drive holding path (a drive's root names that drive).
    void setDrive(const QString& path);

    // Reads the drive list again, keeping the chosen drive while it is still there.
    void UpdateDrives();

    // Fires when the user picks another drive and when setDrive chooses a different one.
    TNotifyEvent OnChange;

protected:
    // Drives come and go (removable media): the list is read again before it drops down.
    void showPopup() override;

private:
    void fill();
    void indexChanged(int index);
    // The chosen drive is the selected item of the list that drops down, also while it is
    // closed: that is where assistive technology reads the box's value.
    void markChosen();

    QString drive_;
};
