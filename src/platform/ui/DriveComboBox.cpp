/*
 * Keeps a combo box of drives in step with drive_, the root last chosen. Index changes by the user
 * or setDrive reach indexChanged, which compares roots and fires OnChange only for a different
 * one. UpdateDrives rebuilds the rows with signals blocked, then calls it by hand.
 */
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/Application.h"
#include "platform/os/Drives.h"

#include <QSignalBlocker>

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    fill();
    drive_ = platform::driveOf(platform::currentDirectory()).root;
    // Done before the connection, so the starting drive fires nothing.
    setCurrentIndex(findData(drive_));
    connect(this, &QComboBox::currentIndexChanged, this,
            platform::handler([this](int index) { indexChanged(index); }));
}

void TDriveComboBox::fill()
{
    // Unblocked, the first addItem into the emptied box would make row 0 current, and indexChanged
    // would take that for a choice.
    const QSignalBlocker quiet(this);
    clear();
    for (const platform::DriveInfo& drive : platform::drives())
        addItem(drive.name + QLatin1Char(' ') + drive.root, drive.root);
}

void TDriveComboBox::setDrive(const QString& path)
{
    const QString root = platform::driveOf(path).root;
    const int index = findData(root);
    if (index >= 0)
        setCurrentIndex(index);
}

void TDriveComboBox::UpdateDrives()
{
    fill();
    int index = findData(drive_);
    // The chosen drive is gone: the drive now holding its root takes its place.
    if (index < 0)
        index = findData(platform::driveOf(drive_).root);
    {
        const QSignalBlocker quiet(this);
        setCurrentIndex(index);
    }
    indexChanged(currentIndex());  // tells only of a different drive
}

void TDriveComboBox::showPopup()
{
    UpdateDrives();
    QComboBox::showPopup();
}

void TDriveComboBox::indexChanged(int index)
{
    const QString root = index >= 0 ? itemData(index).toString() : QString();
    if (root.isEmpty() || root == drive_)
        return;
    drive_ = root;
    fire(OnChange, this);
}
