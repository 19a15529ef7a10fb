#pragma once
#include "platform/core/NotifyEvent.h"

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace platform {

// A radio group: a captioned frame holding one column of radio buttons, at most
// one of them selected.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QString Caption() const { return title(); }
    void setCaption(const QString& caption) { setTitle(caption); }

    QStringList Items() const { return items_; }
    // Replaces the buttons; nothing is selected afterwards.
    void setItems(const QStringList& items);

    // The selected item, or -1.
    int ItemIndex() const { return itemIndex_; }
    // Selects an item (-1: none) without firing OnClick.
    void setItemIndex(int index);

    QRadioButton* Button(int index) const;

    // Fires when a click selects another item; a click on the selected item does nothing.
    TNotifyEvent OnClick;

protected:
    // Arrow keys move the focus between the items without picking one; Space or Enter picks
    // the focused item.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clicked(int id);

    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
    QStringList items_;
    int itemIndex_ = -1;
};

} // namespace platform
