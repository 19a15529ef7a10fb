/*
 * Checks the exact rectangles that docking gives to child widgets. Each child takes its strip from
 * the room left by those docked before it, and the client child gets the rest, so the order of
 * creation decides the result. Activating the layout by hand applies it at once, without an event
 * loop.
 */
#include "platform/ui/DockLayout.h"
#include "platform/ui/Panel.h"
#include "support/QtPrint.h"

#include <QWidget>
#include <gtest/gtest.h>

using platform::Align;

TEST(DockLayout, PlacesBandsColumnsAndClientInCreationOrder)
{
    QWidget parent;
    parent.resize(562, 395);
    // One of the two sizes counts: a band keeps its height and a column its width. The 10 is a
    // filler that the layout stretches.
    auto make = [&](int w, int h, Align a) {
        auto* child = new QWidget(&parent);
        child->resize(w, h);
        platform::dock(child, a);
        return child;
    };
    QWidget* top = make(10, 25, Align::Top);
    QWidget* lowest = make(10, 25, Align::Bottom);
    QWidget* above = make(10, 31, Align::Bottom);
    QWidget* left = make(113, 10, Align::Left);
    QWidget* farRight = make(34, 10, Align::Right);
    QWidget* nextRight = make(20, 10, Align::Right);
    QWidget* client = make(1, 1, Align::Client);
    parent.show();
    parent.layout()->activate();

    EXPECT_EQ(top->geometry(), QRect(0, 0, 562, 25));
    EXPECT_EQ(lowest->geometry(), QRect(0, 370, 562, 25));
    EXPECT_EQ(above->geometry(), QRect(0, 339, 562, 31));
    // The height is what the three bands leave: 395 - 25 - 25 - 31 = 314.
    EXPECT_EQ(left->geometry(), QRect(0, 25, 113, 314));
    EXPECT_EQ(farRight->geometry(), QRect(528, 25, 34, 314));
    EXPECT_EQ(nextRight->geometry(), QRect(508, 25, 20, 314));
    // The width is what the three columns leave: 562 - 113 - 34 - 20 = 395.
    EXPECT_EQ(client->geometry(), QRect(113, 25, 395, 314));

    // A hidden band gives its room to the client area.
    top->hide();
    parent.layout()->activate();
    EXPECT_EQ(client->geometry(), QRect(113, 0, 395, 339));
}

TEST(DockLayout, DocksInsideThePanelsBevels)
{
    platform::TPanel panel;
    panel.resize(100, 50);
    panel.setBevelInner(platform::bvRaised);
    panel.setBevelWidth(2);
    panel.setBorderWidth(3);
    auto* child = new QWidget(&panel);
    platform::dock(child, Align::Client);
    panel.show();
    panel.layout()->activate();
    // Two bevels of 2 and a border of 3 make 7, though just the inner bevel is set here: the outer
    // one is on by default. The child loses 14 each way, so 100 by 50 becomes 86 by 36.
    EXPECT_EQ(panel.frameExtent(), 7);
    EXPECT_EQ(child->geometry(), QRect(7, 7, 86, 36));
}
