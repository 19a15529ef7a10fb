/*
 * Sets up the About box in two stages: the constructor makes the bare window, and the first
 * setVisible(true) adds the panels and labels before the dialog appears. A click on the bottom
 * panel runs Panel2Click, which ends the dialog through accept(). The global pointer follows the
 * newest box made, and the destructor clears it.
 */
#include "mainwindow/About.h"
#include "platform/ui/DockLayout.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Panel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TAboutQuorvel* AboutQuorvel = nullptr;

namespace {

QLabel* creditLabel(QWidget* parent, int left, int top, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setFont(platform::font(platform::Face::System, 13));
    QPalette white = label->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(white);
    label->move(left, top);
    // No layout sizes these labels, so each takes its size from its text; the font has to be set
    // before this.
    label->adjustSize();
    return label;
}

} // namespace

TAboutQuorvel::TAboutQuorvel(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    AboutQuorvel = this;
    setWindowTitle(QStringLiteral("About"));
    setFont(platform::font(platform::Face::System, 13));
    setFixedSize(343, 234);
    // Centring reads width() and height(), so it comes after setFixedSize: 343 by 234 puts the
    // corner 171 left of and 117 above the centre of the free screen area.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TAboutQuorvel::~TAboutQuorvel()
{
    // If another box was created later, the pointer names that one and must stay.
    if (AboutQuorvel == this)
        AboutQuorvel = nullptr;
}

void TAboutQuorvel::setVisible(bool visible)
{
    // Panel1 doubles as the mark that the controls exist, so showing the box again builds nothing
    // twice.
    if (visible && !Panel1)
        createControls();
    QDialog::setVisible(visible);
}

void TAboutQuorvel::createControls()
{
    Panel2 = new platform::TPanel(this);
    Panel2->resize(343, 41);
    platform::dock(Panel2, platform::Align::Bottom);
    Panel2->setBevelInner(platform::bvRaised);
    Panel2->setBevelOuter(platform::bvLowered);
    Panel2->setBevelWidth(2);
    Panel2->setBorderWidth(3);
    Panel2->setCaption(QStringLiteral("OK"));
    // The box's one button: the focus starts on it, and Space or Enter presses it.
    Panel2->setAccessibleRole(QAccessible::Button);
    Panel2->setFocusPolicy(Qt::StrongFocus);
    connect(Panel2, &platform::TPanel::clicked, this, &TAboutQuorvel::Panel2Click);

    Panel1 = new platform::TPanel(this);
    platform::dock(Panel1, platform::Align::Client);
    Panel1->setBevelInner(platform::bvRaised);
    Panel1->setColor(clNavy);

    Panel3 = new platform::TPanel(Panel1);
    // Coordinates are relative to Panel1: 19 + 305 = 324, which leaves 19 of the 343 on the right
    // as well.
    Panel3->setGeometry(19, 8, 305, 49);
    Panel3->setBevelOuter(platform::bvLowered);
    Panel3->setBevelWidth(3);
    Panel3->setColor(clAqua);
    Panel3->setCaption(QStringLiteral("Quorvel"));
    Panel3->setFont(platform::font(platform::Face::Arial, 32, true, true));
    QPalette blue = Panel3->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Panel3->setPalette(blue);

    Label2 = creditLabel(Panel1, 37, 64, QStringLiteral("Quorvel for Windows - Ver 1.0"));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    // Bold text is wider than the size creditLabel measured, so the label is measured again or its
    // end would be cut off.
    Label2->adjustSize();

    creditLabel(Panel1, 37, 96, QStringLiteral("A file browser, text editor, picture viewer,"));
    creditLabel(Panel1, 37, 114, QStringLiteral("zip extractor and program launcher"));
    creditLabel(Panel1, 37, 140, QStringLiteral("Built with Qt, QScintilla,"));
    creditLabel(Panel1, 37, 158, QStringLiteral("GraphicsMagick and libzip"));
    Panel2->setFocus();
}

void TAboutQuorvel::Panel2Click()
{
    accept();
}
