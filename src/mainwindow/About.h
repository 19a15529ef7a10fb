#pragma once
#include <QDialog>

namespace platform {
class TPanel;
}
class QLabel;

// The About box: a navy panel with the name and version above an "OK" panel that closes it.
class TAboutQuorvel : public QDialog {
    Q_OBJECT
public:
    // The window alone; its panels and labels are made when it is first shown.
    explicit TAboutQuorvel(QWidget* parent = nullptr);
    ~TAboutQuorvel() override;

    void Panel2Click();
    void setVisible(bool visible) override;

    platform::TPanel* Panel1 = nullptr;
    platform::TPanel* Panel2 = nullptr;
    platform::TPanel* Panel3 = nullptr;
    QLabel* Label2 = nullptr;

private:
    void createControls();
};

// The About box, set while it exists.
extern TAboutQuorvel* AboutQuorvel;
