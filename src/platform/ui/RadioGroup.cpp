/*
 * Runs a column of radio buttons in which a button's position, its group id and its index in the
 * item list are the same number. itemIndex_ mirrors the checked button: clicks arrive through the
 * group's idClicked signal and may fire OnClick, while setItemIndex checks buttons in code, which
 * does not raise that signal. An event filter on each button handles keys first, so that moving
 * the focus does not select.
 */
#include "platform/ui/RadioGroup.h"
#include "platform/ui/Application.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    connect(group_, &QButtonGroup::idClicked, this, handler([this](int id) { clicked(id); }));
}

void TRadioGroup::setItems(const QStringList& items)
{
    // A deleted button also leaves the layout and the button group, so neither needs clearing
    // before the ids start at 0 again.
    for (QRadioButton* button : buttons_)
        delete button;
    buttons_.clear();
    items_ = items;
    itemIndex_ = -1;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        group_->addButton(button, i);
        button->installEventFilter(this);
        layout()->addWidget(button);
        buttons_.push_back(button);
    }
}

void TRadioGroup::setItemIndex(int index)
{
    // Indexes outside the list count as no selection: with three items, 3 and -7 both become -1.
    const int wanted = index >= 0 && index < items_.size() ? index : -1;
    if (wanted == itemIndex_)
        return;
    itemIndex_ = wanted;
    if (wanted >= 0) {
        Button(wanted)->setChecked(true);
        return;
    }
    // An exclusive group never lets its last checked button go.
    group_->setExclusive(false);
    for (QRadioButton* button : buttons_)
        button->setChecked(false);
    group_->setExclusive(true);
}

QRadioButton* TRadioGroup::Button(int index) const
{
    // at() throws for an index outside the list; a negative one turns into a huge unsigned value
    // and throws too.
    return buttons_.at(static_cast<std::size_t>(index));
}

void TRadioGroup::clicked(int id)
{
    // The group also reports clicks on the button that is already checked.
    if (id == itemIndex_)
        return;
    // Stored before firing, so a handler that reads ItemIndex() sees the new selection.
    itemIndex_ = id;
    fire(OnClick, this);
}

bool TRadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto found = std::find(buttons_.begin(), buttons_.end(), watched);
    // The keypad bit is masked out so that arrows and Enter on the number pad count too;
    // combinations with Ctrl, Shift or Alt go to the base class.
    if (found == buttons_.end() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QGroupBox::eventFilter(watched, event);
    const auto index = static_cast<int>(found - buttons_.begin());
    const int count = static_cast<int>(buttons_.size());
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        // Adding count keeps the dividend from going negative: with three buttons, Up on 0 gives
        // (0 + 3 - 1) % 3 = 2. Returning true keeps the key from the button, whose own arrow
        // handling would select the neighbour.
        Button((index + count - 1) % count)->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Right:
        Button((index + 1) % count)->setFocus(Qt::TabFocusReason);
        return true;
    // click() takes the same route as the mouse, through the group to clicked(). Space falls to
    // the default case and is handled by the button itself.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        (*found)->click();
        return true;
    default:
        return QGroupBox::eventFilter(watched, event);
    }
}

} // namespace platform
