#pragma once
// The main window shown on the X server, started in a scratch directory as the program starts in
// its working directory, its boxes answered from a script; its file list used with the mouse.
#include "mainwindow/Quorvel.h"

#include "platform/ui/FileListBox.h"
#include "support/ScratchDir.h"
#include "support/ScriptedDialogs.h"
#include "support/Waiting.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

class ShownWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = QDir::currentPath();
        writeFiles();
        QDir::setCurrent(dir.qpath(""));
        window = std::make_unique<TQuorvel>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        QDir::setCurrent(saved);
    }
    // What the directory holds when the window starts.
    virtual void writeFiles() { dir.write("a.txt", "alpha"); }

    int rowOf(const QString& name) const
    {
        for (int row = 0; row < window->flb1->Count(); ++row)
            if (window->flb1->Item(row) == name)
                return row;
        return -1;
    }
    // Clicks the name in the file list and waits until the name field shows it.
    void clickOn(const QString& name)
    {
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name;
        QTest::mouseClick(window->flb1->viewport(), Qt::LeftButton, {},
                          window->flb1->visualRect(window->flb1->model()->index(row, 0)).center());
        ASSERT_TRUE(waitUntil([&] { return window->edit1->text() == name; }));
    }

    ScratchDir dir;
    QString saved;
    ScriptedDialogs dialogs;
    std::unique_ptr<TQuorvel> window;
};
