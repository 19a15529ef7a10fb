#pragma once
#include "platform/ui/Colors.h"
#include "platform/ui/TextBoxStyle.h"

#include <QAccessible>
#include <QFrame>

namespace platform {

enum TBevelCut : std::uint8_t { bvNone, bvLowered, bvRaised };

// A panel: outer and inner bevel, border, background colour and a caption drawn
// centred vertically with the chosen alignment. Children dock inside the bevels.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    TBevelCut BevelInner() const { return bevelInner_; }
    void setBevelInner(TBevelCut value);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void setBevelOuter(TBevelCut value);
    int BevelWidth() const { return bevelWidth_; }
    void setBevelWidth(int value);
    int BorderWidth() const { return borderWidth_; }
    void setBorderWidth(int value);
    QString Caption() const { return caption_; }
    void setCaption(const QString& value);
    TAlignment Alignment() const { return alignment_; }
    void setAlignment(TAlignment value);
    TColor Color() const { return color_; }
    void setColor(TColor value);
    // A caption wider than the panel ends in "…" instead of being cut off; off at first.
    bool ElideCaption() const { return elideCaption_; }
    void setElideCaption(bool value);

    // Whether a new caption is told to assistive technology as a name change; on at first.
    // A caption that changes by itself all the time (a clock) is read when visited instead.
    bool AnnounceCaption() const { return announceCaption_; }
    void setAnnounceCaption(bool value) { announceCaption_ = value; }

    // Width of bevels and border together: the inset of docked children.
    int frameExtent() const;

    // What assistive technology is told the panel is: a label (StaticText) while it has a
    // caption, a plain container (Pane) while it has none, unless a role is given here.
    // As a Button the panel also takes Space and Enter as a click when it has the focus.
    QAccessible::Role accessibleRole() const;
    void setAccessibleRole(QAccessible::Role role) { role_ = role; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void changed();

    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    QString caption_;
    TAlignment alignment_ = taCenter;
    TColor color_ = clBtnFace;
    QAccessible::Role role_ = QAccessible::NoRole;
    bool elideCaption_ = false;
    bool announceCaption_ = true;
};

} // namespace platform
