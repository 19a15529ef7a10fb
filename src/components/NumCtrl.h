#pragma once
#include "platform/core/NotifyEvent.h"
#include "platform/ui/Colors.h"
#include "platform/ui/TextBoxStyle.h"

#include <QLineEdit>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

// A typed character with its sender; setting the character to none discards it.
using TKeyPressEvent = std::function<void(QObject* sender, QChar& key)>;

// A single-line text field that draws its text left-aligned, right-aligned or centred while
// it does not have the focus, and edits left-aligned.
// The edit control underneath is the field's own: its setters for the limit, the text and the
// alignment would bypass the field's, so callers reach it only through widget() and the members
// below.
class TCustomStrEdit : protected QLineEdit {
    Q_OBJECT
public:
    explicit TCustomStrEdit(QWidget* parent = nullptr);

    QWidget* widget() { return this; }
    const QWidget* widget() const { return this; }

    using QLineEdit::deselect;
    using QLineEdit::end;
    using QLineEdit::selectedText;
    using QLineEdit::setReadOnly;
    using QLineEdit::setSelection;
    using QLineEdit::text;

    TAlignment Alignment() const { return alignment_; }
    TAlignment SavedAlignment() const { return savedAlignment_; }
    // Inner margin of the drawn text, fixed at construction from the font heights.
    std::int16_t TextMargin() const { return textMargin_; }

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void setBorderStyle(TBorderStyle value);
    TColor Color() const { return color_; }
    void setColor(TColor value);
    // Select the whole text when the field gets the focus.
    bool AutoSelect() const { return autoSelect_; }
    void setAutoSelect(bool value) { autoSelect_ = value; }
    // False: the selection stays when the focus leaves.
    bool HideSelection() const { return hideSelection_; }
    void setHideSelection(bool value) { hideSelection_ = value; }
    bool ReadOnly() const { return isReadOnly(); }
    // The edit-length limit: typing and pasting stop at it; text already longer is kept,
    // and setText is not cut to it.
    int MaxLength() const { return maxLength_; }
    void setMaxLength(int value);
    void setText(const QString& text);

    TNotifyEvent OnChange;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyPressEvent OnKeyPress;

protected:
    void setAlignment(TAlignment value);

    // Focus gained and lost: called once per move of the focus into and out of the field
    // (not when its window is merely deactivated or a pop-up opens).
    virtual void DoEnter();
    virtual void DoExit();
    // Takes the focus back with the whole text selected, from within DoExit.
    void refuseExit();

    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Raises OnKeyPress for a typed character, then lets the edit control handle it.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TAlignment alignment_ = taLeftJustify;
    TAlignment savedAlignment_ = taLeftJustify;
    std::int16_t textMargin_ = 0;
    TBorderStyle borderStyle_ = bsSingle;
    TColor color_ = clWindow;
    bool autoSelect_ = true;
    bool hideSelection_ = true;
    bool entered_ = false;
    int maxLength_ = 32767;

    void applyMaxLength();
};

class TStrEdit : public TCustomStrEdit {
    Q_OBJECT
public:
    explicit TStrEdit(QWidget* parent = nullptr) : TCustomStrEdit(parent) {}
    using TCustomStrEdit::setAlignment;
};

enum TNumericType : std::uint8_t { ntGeneral, ntCurrency, ntPercentage };

// The display masks of a number field: sections for positive, negative and zero values, at
// most 25 characters each.
class TMasks : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxLength = 25;

    explicit TMasks(QObject* owner = nullptr);

    QString PositiveMask() const { return positive_; }
    void setPositiveMask(const QString& value);
    QString NegativeMask() const { return negative_; }
    void setNegativeMask(const QString& value);
    QString ZeroMask() const { return zero_; }
    void setZeroMask(const QString& value);

    // Called with the masks object whenever a mask changes.
    TNotifyEvent OnMasksChange;

private:
    void change(QString& mask, const QString& value);

    QString positive_ = QStringLiteral("#,##0");
    QString negative_;
    QString zero_;
};

// A number field: holds Value and shows it formatted (mask, currency or percentage), right-
// aligned; with the focus it shows plain editing text that is read back when the focus leaves.
class TCustomNumEdit : public TCustomStrEdit {
    Q_OBJECT
public:
    explicit TCustomNumEdit(QWidget* parent = nullptr);
    ~TCustomNumEdit() override;

    std::uint16_t Decimals() const { return decimals_; }
    void setDecimals(std::uint16_t value);
    std::uint16_t Digits() const { return digits_; }
    void setDigits(std::uint16_t value);
    TMasks* Masks() const { return masks_; }
    // Copies the three masks of another masks object.
    void setMasks(const TMasks* value);
    long double Max() const { return max_; }
    void setMax(long double value);
    long double Min() const { return min_; }
    void setMin(long double value);
    TNumericType NumericType() const { return numericType_; }
    void setNumericType(TNumericType value);
    bool UseRounding() const { return useRounding_; }
    void setUseRounding(bool value) { useRounding_ = value; }
    long double Value() const { return value_; }
    void setValue(long double value);
    bool Validate() const { return validate_; }
    void setValidate(bool value);

    // The edit-length limit in force before a number field got the focus.
    static std::int16_t SavedMaxLength;

    virtual void UpdateText();
    virtual void StripText();
    virtual double AsRounded() const;
    virtual std::int16_t AsInteger() const;
    virtual std::int32_t AsLongint() const;
    virtual double AsReal() const;
    virtual QString AsPlainText() const;
    // True when Value may become `value`; else shows the range message.
    virtual bool CheckRange(long double value);

protected:
    void DoEnter() override;
    void DoExit() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    long double roundedForDisplay() const;
    // The text with only the characters of keep, and the minus sign of a negative value.
    QString strippedWithSign(const QString& keep) const;
    void leave();

    std::uint16_t decimals_ = 2;
    std::uint16_t digits_ = 12;
    TMasks* masks_ = nullptr;
    long double max_ = 0;
    long double min_ = 0;
    TNumericType numericType_ = ntCurrency;
    bool useRounding_ = true;
    long double value_ = 0;
    bool validate_ = false;
};

class TNumEdit : public TCustomNumEdit {
    Q_OBJECT
public:
    explicit TNumEdit(QWidget* parent = nullptr) : TCustomNumEdit(parent) {}
};

// Keeps, in order, the characters of `text` that are in `keep`; one '-' in front when the
// text begins or ends with '-'.
QString StripChars(const QString& text, QStringView keep);
