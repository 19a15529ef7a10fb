/*
 * Tests hint texts that carry a short and a long part in one string, and the ways they reach the
 * user. The short part becomes a widget's tooltip once that is switched on; the long part is
 * looked up through the parents or sent to a listener. That listener belongs to a single shared
 * router, so the last test removes it before its captured variables go away.
 */
#include "platform/ui/Hints.h"
#include "support/QtPrint.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

TEST(Hints, ShortAndLongParts)
{
    struct Case { const char* hint; const char* shortPart; const char* longPart; };
    // The first bar splits the text: "a|b|c" gives "a" and "b|c". With no bar, both parts are the
    // whole text.
    const Case cases[] = {
        {"Save|Save the contents", "Save", "Save the contents"},
        {"Week number", "Week number", "Week number"},
        {"flb|No files available", "flb", "No files available"},
        {"", "", ""},
        {"a|b|c", "a", "b|c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::shortHint(QString::fromLatin1(c.hint)), QString::fromLatin1(c.shortPart));
        EXPECT_EQ(platform::longHint(QString::fromLatin1(c.hint)), QString::fromLatin1(c.longPart));
    }
}

TEST(Hints, NearestParentWithAHintAndTooltipSwitch)
{
    QWidget top;
    auto* middle = new QWidget(&top);
    auto* inner = new QWidget(middle);
    platform::setHint(&top, QStringLiteral("More options|Use right hand mouse button"));
    // Neither inner nor middle has a hint yet, so the search climbs two levels to top.
    EXPECT_EQ(platform::longHintOf(inner), QStringLiteral("Use right hand mouse button"));
    platform::setHint(inner, QStringLiteral("Goto|Go to a specific line number"));
    EXPECT_EQ(platform::longHintOf(inner), QStringLiteral("Go to a specific line number"));
    EXPECT_EQ(platform::longHintOf(nullptr), QString());

    // Setting a hint does not touch the tooltip while the switch is off. Once it is on, a later
    // setHint replaces the tooltip too.
    EXPECT_TRUE(inner->toolTip().isEmpty());
    platform::setShowHint(inner, true);
    EXPECT_EQ(inner->toolTip(), QStringLiteral("Goto"));
    platform::setHint(inner, QStringLiteral("Find|Search the text"));
    EXPECT_EQ(inner->toolTip(), QStringLiteral("Find"));
}

TEST(Hints, ListenerHearsChangesAndHighlightedMenuItems)
{
    auto& router = platform::HintRouter::instance();
    QObject owner;
    QStringList heard;
    router.setListener(&owner, [&](const QString& h) { heard << h; });
    router.setCurrentHint(QStringLiteral("one"));
    router.setCurrentHint(QStringLiteral("one"));  // unchanged: not told again
    QMenu menu;
    QAction* item = menu.addAction(QStringLiteral("E&xit"));
    platform::setHint(item, QStringLiteral("Exit the program"));
    router.watchMenu(&menu);
    // The signal is sent by hand, so the menu never has to be shown. The listener gets the
    // action's long part, here the whole text.
    emit menu.hovered(item);
    router.clearListener(&owner);
    // Sent after the listener is removed, so it must be missing from what was heard.
    router.setCurrentHint(QStringLiteral("after"));
    EXPECT_EQ(heard, QStringList({"one", "Exit the program"}));
}
