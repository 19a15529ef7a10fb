#include "platform/ui/RadioGroup.h"
#include "support/QtPrint.h"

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
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(group.Button(i)->isChecked(), i == s.selected) << s.step << " button " << i;
    }
}
