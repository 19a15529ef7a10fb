// The windows in a dark colour scheme: every text must stand out from what lies behind it.
// With QUORVEL_SCREENSHOT_DIR set, each window is also saved there as a picture.
#include "mainwindow/About.h"
#include "mainwindow/Quorvel.h"
#include "platform/editor/TLEdit.h"
#include "platform/ui/Panel.h"
#include "support/ScriptedDialogs.h"
#include "support/TempWorkDir.h"
#include "support/ZipFixtures.h"
#include "zip/Unzipper.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPalette>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// setColor without a colour group sets the role for the active, inactive and disabled groups
// alike, so disabled text gets the same light colour here. Light, Midlight, Dark, Mid and Shadow
// are for bevels and frames, and roles not named keep their defaults.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(65, 65, 68));
    p.setColor(QPalette::Dark, QColor(20, 20, 20));
    p.setColor(QPalette::Mid, QColor(35, 35, 35));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(38, 79, 120));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    return p;
}

// Relative luminance, from 0 for black to 1 for white. The palette's text colour (230, 230, 230)
// gives about 0.79 and its base (30, 30, 30) about 0.013, a contrast of (0.79 + 0.05) / (0.013 +
// 0.05), or about 13.
double luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        // Undoes the sRGB encoding: a straight line near black, a power curve above it.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so a grey has the luminance of its single channel value.
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The contrast ratio between the commonest colour of the picture (its background) and the
// colour that differs from it most (its text).
double textContrast(const QImage& picture)
{
    // Alpha is forced to opaque in the key, so pixels that differ only in alpha count as one
    // colour.
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    // The picture must hold at least one pixel, because the result is dereferenced at once. On a
    // tie the lowest colour value wins.
    const QRgb background = std::max_element(counts.begin(), counts.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    const double lb = luminance(background);
    double best = 1.0;
    for (const auto& [colour, count] : counts) {
        const double lc = luminance(colour);
        // Dividing the lighter by the darker makes the ratio work for light text on dark and dark
        // on light. The 0.05 keeps the divisor above zero, so the result runs from 1 to 21.
        best = std::max(best, (std::max(lb, lc) + 0.05) / (std::min(lb, lc) + 0.05));
    }
    return best;
}

class DarkScheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The palette belongs to the whole application, so it is kept before being replaced and
        // TearDown puts it back for the tests that follow.
        saved = QApplication::palette();
        // Fusion draws from the palette, where a native style may ignore it. The application takes
        // ownership of the style object.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(darkPalette());
    }
    void TearDown() override { QApplication::setPalette(saved); }

    static void save(QWidget* window, const QString& name)
    {
        const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            window->grab().save(QDir(dir).filePath(name));
    }
    // grab() renders the widget with its children off screen, so other windows on top of it do not
    // matter.
    static QImage picture(QWidget* widget) { return widget->grab().toImage(); }

    QPalette saved;
    TempWorkDir dir;
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(DarkScheme, TheZipWindowsLabelsAndListsAreReadable)
{
    ASSERT_TRUE(zipfixtures::makeWithPython(dir.filePath(QStringLiteral("pack.zip")),
                                           {{"alpha.txt", "alpha\n"}, {"docs/beta.txt", "beta\n"}}));
    TZipView view;
    // ZipFileName is a global that outlives the view; it is set before the view is activated and
    // cleared at the end.
    ZipFileName = dir.filePath(QStringLiteral("pack.zip"));
    view.show();
    view.FormActivate();
    // Stops here if the archive was not listed, since item(0) below would be null.
    ASSERT_EQ(view.Listbox1->count(), 2);
    view.Listbox1->item(0)->setSelected(true);
    view.IncludeBtnClick();
    // The casts give the braced list one element type. Both list boxes may report the same class
    // name, so the failure message adds which of them it was.
    for (QWidget* text : {static_cast<QWidget*>(view.SrcLabel), static_cast<QWidget*>(view.DstLabel),
                          static_cast<QWidget*>(view.Label1), static_cast<QWidget*>(view.Label2),
                          static_cast<QWidget*>(view.Label3), static_cast<QWidget*>(view.Listbox1), static_cast<QWidget*>(view.Listbox2)})
        EXPECT_GE(textContrast(picture(text)), 4.5) << (text == view.Listbox1 ? "source " : text == view.Listbox2 ? "destination " : "")
                                                    << text->metaObject()->className();
    save(&view, QStringLiteral("dark-zip-window.png"));
    view.close();
    ZipFileName.clear();
}

TEST_F(DarkScheme, TheMainWindowTheEditorAndTheAboutBoxAreReadable)
{
    {
        // The block closes the file at its end, which flushes the text to disk before the editor
        // opens it.
        QFile file(dir.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("The editor follows the colour scheme.\nSecond line\n");
    }
    TQuorvel window;
    window.show();
    // Applies the layout now instead of waiting for its event, so the widgets have their real
    // sizes before the file is opened.
    window.centralWidget()->layout()->activate();
    window.OpenInEditor(dir.filePath(QStringLiteral("notes.txt")));
    QApplication::processEvents();
    // Contrast alone would also accept dark text on white, so a pixel 20 in from the bottom right
    // corner, away from the two short lines, is tested for darkness as well.
    const QImage text = picture(window.LEdit1->editorWidget());
    EXPECT_GE(textContrast(text), 4.5);
    // The editor's background is the scheme's, not a white block.
    EXPECT_LT(luminance(text.pixel(text.width() - 20, text.height() - 20)), 0.1);
    for (QWidget* w : {static_cast<QWidget*>(window.Panel4), static_cast<QWidget*>(window.Label1),
                       static_cast<QWidget*>(window.WeekNo), static_cast<QWidget*>(window.toppanel)})
        EXPECT_GE(textContrast(picture(w)), 4.5) << w->metaObject()->className();
    save(&window, QStringLiteral("dark-main-window.png"));

    // The ratio does not care which side is lighter, so the same check fits a panel that keeps its
    // own colours in a dark scheme.
    TAboutQuorvel about;
    about.show();
    QApplication::processEvents();
    EXPECT_GE(textContrast(picture(about.Panel3)), 4.5);  // blue on aqua, as laid out
    save(&about, QStringLiteral("dark-about-box.png"));
    about.close();
}
