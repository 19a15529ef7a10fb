/*
 * Lets the user choose a drive by its root, stored as each item's data, and describes the box to
 * assistive technology. drive_ holds the choice apart from the row, so the list can be refilled or
 * reordered without a false OnChange. Each drop-down goes through UpdateDrives, which refills the
 * list, finds the row again and passes it to indexChanged, where OnChange is fired. A drive picked
 * by the user or by setDrive gets there through the currentIndexChanged signal.
 */
#include "platform/ui/DriveComboBox.h"
#include "platform/ui/Application.h"
#include "platform/os/Drives.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QSignalBlocker>

namespace {

// The box as assistive technology sees it: named by its own name (Qt's own object names a
// combo box by the text it shows), the chosen drive its value and the list that drops down
// its one child, whose selected item is that drive.
class DriveAccessible final : public QAccessibleWidget {
public:
    explicit DriveAccessible(TDriveComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return box()->accessibleName().isEmpty() ? box()->currentText() : box()->accessibleName();
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // childCount, child and indexOfChild have to agree: one child at index 0 while there is a
    // view, otherwise none.
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        // showPopup is protected in TDriveComboBox but public in QComboBox, hence the cast; the
        // call is virtual, so the drives are still read again first.
        if (action == showMenuAction() || action == pressAction())
            static_cast<QComboBox*>(box())->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TDriveComboBox* box() const { return static_cast<TDriveComboBox*>(widget()); }
};

QAccessibleInterface* driveAccessible(const QString&, QObject* object)
{
    if (auto* box = qobject_cast<TDriveComboBox*>(object))
        return new DriveAccessible(box);
    // Qt asks the factory about other objects too; null leaves them to the other factories.
    return nullptr;
}

} // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&driveAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setEditable(false);
    fill();
    drive_ = platform::driveOf(platform::currentDirectory()).root;
    setCurrentIndex(findData(drive_));
    markChosen();
    connect(this, &QComboBox::currentIndexChanged, this, platform::handler([this](int index) {
        markChosen();
        indexChanged(index);
    }));
}

void TDriveComboBox::markChosen()
{
    QAbstractItemView* list = view();
    if (list && list->selectionModel() && currentIndex() >= 0)
        list->selectionModel()->select(model()->index(currentIndex(), modelColumn()),
                                       QItemSelectionModel::ClearAndSelect);
}

void TDriveComboBox::fill()
{
    // clear and the first addItem move the current index to -1 and then 0; with signals on, the
    // first drive would become the chosen one.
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
        // A new row need not mean a new drive: when the drive in row 0 goes, the chosen one moves
        // from row 1 to 0. The signal is therefore held back and indexChanged compares roots
        // below. With index -1 nothing is shown as chosen, but drive_ stays, so a later refill can
        // find it again.
        const QSignalBlocker quiet(this);
        setCurrentIndex(index);
    }
    markChosen();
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
    // Stored before the event, so that a handler calling Drive() gets the new root.
    drive_ = root;
    fire(OnChange, this);
}
