#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

namespace platform {
class TRadioGroup;
}

// The file-mask dialog: one column of masks; picking one other than the selected one makes
// it ChosenMask and closes the dialog. The dialog lives for the whole run, so the group keeps
// its selection between openings.
class Tsfmask : public QDialog {
    Q_OBJECT
public:
    explicit Tsfmask(QWidget* parent = nullptr);
    ~Tsfmask() override;

    // The masks offered, in their order.
    static const QStringList& Masks();

    void rg1Click(QObject* sender);

    platform::TRadioGroup* rg1;

protected:
    void showEvent(QShowEvent* event) override;
};

// The dialog of the running program (made at start-up); null before.
extern Tsfmask* sfmask;
// The mask last picked in the dialog; empty until one is picked.
extern QString ChosenMask;
