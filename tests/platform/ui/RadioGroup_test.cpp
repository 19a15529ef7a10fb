/*
 * Checks a group of radio buttons in which picking an item and merely moving to it are separate. A
 * click on another item, Space or Enter changes the choice and fires OnClick, while arrow keys
 * move the focus alone and setItemIndex changes the choice silently. Both tests record the index
 * seen inside OnClick, which shows that the new choice is in place before the handler runs.
 */
#include "platform/ui/RadioGroup.h"
#include "support/QtPrint.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <vector>

TEST(RadioGroup, ClicksOnAnotherItemFireSettingDoesNot)
{
    platform::TRadioGroup group;
    group.setItems({"one", "two", "three"});
    std::vector<int> fired;
    group.OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, &group);
        fired.push_back(group.ItemIndex());
    };
    // Each step either clicks or sets, and -9 fills the column not used. A negative click sends
    // the step to setItemIndex, so -1 in the other column is a real value meaning no choice.
    const struct { const char* step; int click; int set; std::vector<int> fired; int selected; } steps[] = {
        {"click an item", 1, -9, {1}, 1},
        {"click it again", 1, -9, {}, 1},
        {"set another", -9, 2, {}, 2},
        {"set none", -9, -1, {}, -1},
        {"click after none", 2, -9, {2}, 2},
        {"set out of range", -9, 7, {}, -1},
    };
    for (const auto& s : steps) {
        fired.clear();
        if (s.click >= 0)
            group.Button(s.click)->click();
        else
            group.setItemIndex(s.set);
        EXPECT_EQ(fired, s.fired) << s.step;
        EXPECT_EQ(group.ItemIndex(), s.selected) << s.step;
        // With -1 selected the comparison is false for all three buttons, so none may stay
        // checked.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(group.Button(i)->isChecked(), i == s.selected) << s.step << " button " << i;
    }
}

TEST(RadioGroup, ArrowsMoveTheFocusAloneSpaceAndEnterPick)
{
    QWidget window;
    auto* group = new platform::TRadioGroup(&window);
    group->setItems({"one", "two", "three"});
    group->setItemIndex(0);
    window.show();
    std::vector<int> fired;
    group->OnClick = [&](QObject*) { fired.push_back(group->ItemIndex()); };
    const auto key = [&](int code) {
        // Looked up for each key, since an arrow moves the focus. The release goes to the widget
        // that got the press, and it is needed because a Qt button clicks when Space is released.
        QWidget* target = window.focusWidget();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    };
    group->Button(0)->setFocus();
    // From the checked item an arrow would pick its neighbour at once; here it only moves.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    // Focus went from 0 to 1 to 2, while item 0 stays the chosen one.
    EXPECT_EQ(window.focusWidget(), group->Button(2));
    key(Qt::Key_Up);
    EXPECT_EQ(window.focusWidget(), group->Button(1));
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(group->ItemIndex(), 0);
    // Picks item 1, where the focus stands.
    key(Qt::Key_Return);
    EXPECT_EQ(fired, std::vector<int>{1});
    key(Qt::Key_Up);  // wraps from the first to the last
    key(Qt::Key_Up);
    EXPECT_EQ(window.focusWidget(), group->Button(2));
    key(Qt::Key_Space);
    // From 1 the two arrows led to 0 and then round to 2, and neither added an entry.
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}
