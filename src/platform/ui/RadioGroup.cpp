#include "platform/ui/RadioGroup.h"
#include "platform/ui/Application.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace platform {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    connect(group_, &QButtonGroup::idClicked, this, handler([this](int id) { clicked(id); }));
}

void TRadioGroup::setItems(const QStringList& items)
{
    for (QRadioButton* button : buttons_)
        delete button;
    buttons_.clear();
    items_ = items;
    itemIndex_ = -1;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        group_->addButton(button, i);
        layout()->addWidget(button);
        buttons_.push_back(button);
    }
}

void TRadioGroup::setItemIndex(int index)
{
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
    return buttons_.at(static_cast<std::size_t>(index));
}

void TRadioGroup::clicked(int id)
{
    if (id == itemIndex_)
        return;
    itemIndex_ = id;
    fire(OnClick, this);
}

} // namespace platform
