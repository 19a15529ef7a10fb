/*
 * Builds a small dialog around one radio group of file masks and publishes the picked mask in the
 * global ChosenMask. The constructor fills the group from Masks and stores the dialog in sfmask; a
 * click then copies the mask's text and accepts the dialog.
 */
#include "mainwindow/Setmask.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/RadioGroup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

Tsfmask* sfmask = nullptr;
QString ChosenMask;

Tsfmask::Tsfmask(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      rg1(new platform::TRadioGroup(this))
{
    sfmask = this;
    setWindowTitle(QStringLiteral("Quorvel"));
    setFont(platform::font(platform::Face::System, 13));
    resize(112, 410);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rg1);
    rg1->setCaption(QStringLiteral("Set Mask"));
    rg1->setItems(Masks());
    rg1->OnClick = [this](QObject* sender) { rg1Click(sender); };
}

Tsfmask::~Tsfmask()
{
    // Only the dialog that sfmask names clears it, so destroying an earlier one leaves a later one
    // reachable.
    if (sfmask == this)
        sfmask = nullptr;
}

const QStringList& Tsfmask::Masks()
{
    static const QStringList masks = {
        QStringLiteral("*.*"),   QStringLiteral("*.ini"), QStringLiteral("*.txt"), QStringLiteral("*.dpr"),
        QStringLiteral("*.pas"), QStringLiteral("*.bmp"), QStringLiteral("*.dib"), QStringLiteral("*.gif"),
        QStringLiteral("*.ico"), QStringLiteral("*.jpg"), QStringLiteral("*.jif"), QStringLiteral("*.pcx"),
        QStringLiteral("*.rle"), QStringLiteral("*.tga"), QStringLiteral("*.wmf"), QStringLiteral("*.zip"),
    };
    return masks;
}

void Tsfmask::rg1Click(QObject*)
{
    // An item must be selected here, as at() needs a valid index. The mask is stored before
    // accept() so that whoever waits for the dialog finds it.
    ChosenMask = rg1->Items().at(rg1->ItemIndex());
    accept();
}

void Tsfmask::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}
