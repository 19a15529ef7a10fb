/*
 * Implements a text field that paints its own alignment, and a number field on top of it that
 * switches between a formatted display and plain editing text as the focus moves. The flag
 * entered_ reduces focus events to one DoEnter and one DoExit per visit. In the number field,
 * DoEnter strips the text and sets a tighter length limit, while DoExit parses the text, checks
 * the range and stores value_, or takes the focus back. Outside editing, UpdateText rewrites the
 * text from value_. SavedMaxLength is static, so number fields share it between the two calls.
 */
#include "components/NumCtrl.h"
#include "components/FormatFloat.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/core/Error.h"
#include "platform/os/Regional.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr int generalDigits = 15;
constexpr qsizetype maxNumberText = 80;
constexpr qsizetype maxMessage = 80;
const QString decimalDigits = QStringLiteral("0123456789");

// Focus that moves between controls, as opposed to the window being deactivated or a
// pop-up menu opening.
bool movesFocus(const QFocusEvent* event)
{
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

// A key press that types one character (printable or control), not a navigation key.
bool typesCharacter(const QString& text)
{
    return text.size() == 1 && text.front() != QChar(0x7F);
}

bool beginsOrEndsWithMinus(const QString& text)
{
    return text.startsWith(QLatin1Char('-')) || text.endsWith(QLatin1Char('-'));
}

// Takes plain digits with an optional leading '-' and one separator. Exponents are refused, and so
// is unread text at the end, so a lone "-" throws.
long double toNumber(const QString& text, QChar decimalSeparator)
{
    QString plain = text;
    plain.replace(decimalSeparator, QLatin1Char('.'));
    const std::string s = plain.toStdString();
    long double result = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), result, std::chars_format::fixed);
    if (error != std::errc() || end != s.data() + s.size())
        throw platform::Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return result;
}

long double whole(long double value, bool rounding)
{
    return rounding ? std::nearbyint(value) : std::trunc(value);
}

bool fitsInt32(long double value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

QString StripChars(const QString& text, QStringView keep)
{
    QString result;
    for (const QChar c : text)
        if (keep.contains(c))
            result += c;
    // A trailing minus moves to the front, so "5-" becomes "-5". The sign is added here, so keep
    // must not contain '-' or it would appear twice.
    if (beginsOrEndsWithMinus(text))
        result.prepend(QLatin1Char('-'));
    return result;
}

// --- TCustomStrEdit ---

TCustomStrEdit::TCustomStrEdit(QWidget* parent) : QLineEdit(parent)
{
    const int systemHeight = QFontMetrics(QApplication::font()).height();
    const int ownHeight = QFontMetrics(font()).height();
    // A quarter of the smaller font height: heights of 16 and 20 give a margin of 4.
    textMargin_ = static_cast<std::int16_t>(std::min(systemHeight, ownHeight) / 4);
    QLineEdit::setMaxLength(maxLength_);
    // The limit is adjusted before OnChange is raised, so handlers already meet the limit that
    // fits the new text.
    connect(this, &QLineEdit::textChanged, this, platform::handler([this] {
        applyMaxLength();
        fire(OnChange, this);
    }));
}

// The alignment is only stored here; paintEvent applies it, which is why a repaint is enough.
void TCustomStrEdit::setAlignment(TAlignment value)
{
    if (value == alignment_)
        return;
    alignment_ = value;
    update();
}

void TCustomStrEdit::setBorderStyle(TBorderStyle value)
{
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    setFrame(value == bsSingle);
    update();
}

void TCustomStrEdit::setColor(TColor value)
{
    if (value == color_)
        return;
    color_ = value;
    QPalette p = palette();
    p.setColor(QPalette::Base, platform::toQColor(value));
    setPalette(p);
    update();
}

void TCustomStrEdit::setMaxLength(int value)
{
    maxLength_ = std::max(value, 0);
    applyMaxLength();
}

// With a limit of 12 and a text of 15 characters the control's limit is 15. Deleting two
// characters brings it to 13 through textChanged, so the text can shrink but not grow back.
void TCustomStrEdit::applyMaxLength()
{
    // The edit control would cut a longer text to the limit; the limit only stops growth.
    QLineEdit::setMaxLength(std::max(maxLength_, static_cast<int>(text().size())));
}

void TCustomStrEdit::setText(const QString& value)
{
    // Raised first, because the control cuts a text that exceeds its limit.
    QLineEdit::setMaxLength(std::max(maxLength_, static_cast<int>(value.size())));
    QLineEdit::setText(value);
}

void TCustomStrEdit::DoEnter()
{
    if (autoSelect_)
        selectAll();
    fire(OnEnter, this);
    // Saved after OnEnter, so an alignment set by that handler is the one restored on exit. Left
    // alignment then makes paintEvent leave the drawing to the edit control, cursor and selection
    // included.
    savedAlignment_ = alignment_;
    setAlignment(taLeftJustify);
}

void TCustomStrEdit::DoExit()
{
    fire(OnExit, this);
    setAlignment(savedAlignment_);
}

void TCustomStrEdit::refuseExit()
{
    // Set before the focus returns, so focusInEvent does not run DoEnter again. A second DoEnter
    // would save the editing state (left alignment, short limit) as the state to restore.
    entered_ = true;
    selectAll();
    setFocus(Qt::OtherFocusReason);
}

void TCustomStrEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Still set when the window was only deactivated or a pop-up had opened, so coming back
    // continues the same visit.
    if (entered_)
        return;
    entered_ = true;
    DoEnter();
}

void TCustomStrEdit::focusOutEvent(QFocusEvent* event)
{
    // Read before the base handler runs, since that handler may clear the selection.
    const bool keepSelection = !hideSelection_ && hasSelectedText();
    const int start = selectionStart();
    const int length = selectionLength();
    QLineEdit::focusOutEvent(event);
    if (keepSelection)
        setSelection(start, length);
    if (!entered_ || !movesFocus(event))
        return;
    // Cleared before DoExit, because refuseExit may set it again from inside that call.
    entered_ = false;
    DoExit();
}

void TCustomStrEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    if (!OnKeyPress || !typesCharacter(typed)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QChar key = typed.front();
    OnKeyPress(this, key);
    if (key.isNull()) {
        event->accept();
        return;
    }
    // An unchanged character goes on as the original event, which keeps its real key code.
    if (key == typed.front()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The edit control recognises Backspace by key code, not by character, so a replacement with
    // '\b' needs the code too. Other replacements are inserted through their text.
    const Qt::Key code = key == QLatin1Char('\b') ? Qt::Key_Backspace : Qt::Key_unknown;
    QKeyEvent replaced(event->type(), code, event->modifiers(), QString(key), event->isAutoRepeat());
    QLineEdit::keyPressEvent(&replaced);
    event->setAccepted(replaced.isAccepted());
}

void TCustomStrEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        fire(OnClick, this);
}

void TCustomStrEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    fire(OnDblClick, this);
}

void TCustomStrEdit::paintEvent(QPaintEvent* event)
{
    if (alignment_ == taLeftJustify) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    QRect r = rect();
    if (borderStyle_ == bsSingle) {
        painter.setPen(platform::toQColor(clWindowFrame));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    const QString s = displayText();
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(s);
    const int margin = borderStyle_ == bsNone ? 0 : textMargin_;
    // One past the last pixel, unlike QRect::right(). In a bordered field 85 wide this is 84; a
    // text 30 wide with margin 4 then starts at 50 when right-aligned and at 27 when centred.
    const int right = r.x() + r.width();
    const int x = alignment_ == taRightJustify ? right - w - margin : (r.x() + right - w) / 2;
    painter.fillRect(r, platform::toQColor(color_));
    painter.setClipRect(r);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(x, margin + metrics.ascent(), s);
}

// --- TMasks ---

TMasks::TMasks(QObject* owner) : QObject(owner) {}

void TMasks::change(QString& mask, const QString& value)
{
    // Compared after the cut, so a value that differs only beyond the limit raises no event.
    const QString cut = value.left(maxLength);
    if (cut == mask)
        return;
    mask = cut;
    fire(OnMasksChange, this);
}

void TMasks::setPositiveMask(const QString& value) { change(positive_, value); }
void TMasks::setNegativeMask(const QString& value) { change(negative_, value); }
void TMasks::setZeroMask(const QString& value) { change(zero_, value); }

// --- TCustomNumEdit ---

std::int16_t TCustomNumEdit::SavedMaxLength = 0;

TCustomNumEdit::TCustomNumEdit(QWidget* parent) : TCustomStrEdit(parent), masks_(new TMasks(this))
{
    resize(85, sizeHint().height());
    setAlignment(taRightJustify);
    setAutoSelect(true);
    UpdateText();
    // The masks object is a child of this field and is deleted with it, so the captured pointer
    // does not outlive the field.
    masks_->OnMasksChange = [this](QObject*) { UpdateText(); };
}

TCustomNumEdit::~TCustomNumEdit() = default;

void TCustomNumEdit::setDecimals(std::uint16_t value)
{
    if (value == decimals_)
        return;
    decimals_ = value;
    UpdateText();
}

// Besides formatting, this number becomes the edit-length limit at the next DoEnter.
void TCustomNumEdit::setDigits(std::uint16_t value)
{
    if (value == digits_)
        return;
    digits_ = value;
    UpdateText();
}

void TCustomNumEdit::setMasks(const TMasks* value)
{
    // Each mask that differs raises OnMasksChange and so refreshes the text. Null or the field's
    // own object changes no mask.
    if (value && value != masks_) {
        masks_->setPositiveMask(value->PositiveMask());
        masks_->setNegativeMask(value->NegativeMask());
        masks_->setZeroMask(value->ZeroMask());
    }
    update();
}

// Lowers the value to the new maximum even while validate_ is off.
void TCustomNumEdit::setMax(long double value)
{
    if (value == max_)
        return;
    max_ = value;
    if (max_ < value_)
        value_ = max_;
}

void TCustomNumEdit::setMin(long double value)
{
    if (value == min_)
        return;
    min_ = value;
    if (min_ > value_)
        value_ = min_;
}

void TCustomNumEdit::setNumericType(TNumericType value)
{
    if (value == numericType_)
        return;
    numericType_ = value;
    UpdateText();
}

// A refused value leaves the old one in place, after CheckRange has shown its message.
void TCustomNumEdit::setValue(long double value)
{
    if (value == value_ || !CheckRange(value))
        return;
    value_ = value;
    UpdateText();
}

void TCustomNumEdit::setValidate(bool value)
{
    if (value == validate_)
        return;
    validate_ = value;
    // An outside value falls to the minimum, not to the nearer bound: with a range of 0 to 100,
    // 150 becomes 0.
    if (validate_ && (value_ < min_ || value_ > max_)) {
        value_ = min_;
        UpdateText();
    }
}

// Shifts the wanted decimals in front of the point, makes the number whole and shifts back. With
// two decimals 1.239 becomes 124 and then 1.24, or 1.23 without rounding. At two decimals 25000000
// would need 2500000000, which exceeds 32 bits, so it is returned as it is. Percentages are
// multiplied by 100 first.
long double TCustomNumEdit::roundedForDisplay() const
{
    const long double x = numericType_ == ntPercentage ? value_ * 100 : value_;
    const long double scale = std::exp(decimals_ * std::log(10.0L));
    const long double scaled = whole(x * scale, useRounding_);
    // Rounding works through a 32-bit whole number; beyond it the value is shown unrounded.
    if (!std::isfinite(scaled) || !std::isfinite(scale) || !fitsInt32(scaled))
        return x;
    return scaled / scale;
}

void TCustomNumEdit::UpdateText()
{
    const platform::RegionalSettings settings = platform::regionalSettings();
    const long double x = roundedForDisplay();
    switch (numericType_) {
    case ntGeneral: {
        // The section order is positive, negative, zero. Both semicolons stay even when a section
        // is empty, so that the others keep their places.
        const QString mask = masks_->PositiveMask() + QLatin1Char(';') + masks_->NegativeMask()
            + QLatin1Char(';') + masks_->ZeroMask();
        setText(FormatFloat(mask, x, settings));
        break;
    }
    case ntCurrency: setText(FormatCurrency(x, decimals_, digits_, settings)); break;
    case ntPercentage: setText(FormatPercentage(x, decimals_, digits_, settings)); break;
    }
}

void TCustomNumEdit::StripText()
{
    const platform::RegionalSettings settings = platform::regionalSettings();
    setText(strippedWithSign(decimalDigits + settings.decimalSeparator + settings.thousandSeparator));
}

QString TCustomNumEdit::strippedWithSign(const QString& keep) const
{
    QString stripped = StripChars(text(), keep);
    // A format may show a negative value without a minus at either end: "(5.00)" strips to "5.00",
    // and value_ supplies the sign.
    if (value_ < 0 && !stripped.startsWith(QLatin1Char('-')))
        stripped.prepend(QLatin1Char('-'));
    return stripped;
}

double TCustomNumEdit::AsRounded() const
{
    // Written as a negated comparison so that NaN, which fails every comparison, also gives 0.
    if (!(std::fabs(value_) < 1.7e308L))
        return 0;
    const long double rounded = std::nearbyint(value_);
    // Outside the 32-bit range the value is returned with its fraction. UseRounding has no
    // influence here.
    return static_cast<double>(fitsInt32(rounded) ? rounded : value_);
}

std::int16_t TCustomNumEdit::AsInteger() const
{
    // The bounds themselves give 0. Anything inside them still fits after rounding: 32766.7
    // becomes 32767.
    if (!(value_ > -32768 && value_ < 32767))
        return 0;
    return static_cast<std::int16_t>(whole(value_, useRounding_));
}

std::int32_t TCustomNumEdit::AsLongint() const
{
    if (!(value_ > -2147483647.0L && value_ < 2147483647.0L))
        return 0;
    return static_cast<std::int32_t>(whole(value_, useRounding_));
}

double TCustomNumEdit::AsReal() const
{
    if (!(value_ > -1.7e38L && value_ < 1.7e38L))
        return 0;
    // A 6-byte real: 40 significant bits, nothing below 2^-128.
    constexpr int mantissaBits = 40;
    int exponent = 0;
    const long double mantissa = std::frexp(value_, &exponent);
    // Scales the mantissa to 40 bits, rounds and scales back: 1099511627777 needs 41 bits and
    // becomes 1099511627776.
    const long double result = std::ldexp(std::nearbyint(std::ldexp(mantissa, mantissaBits)), exponent - mantissaBits);
    if (std::fabs(result) < std::ldexp(1.0L, -128))
        return 0;
    return static_cast<double>(result);
}

QString TCustomNumEdit::AsPlainText() const
{
    // Keeps comma and point whatever the regional separators are, and works on the text currently
    // shown, not on a fresh format of value_.
    return strippedWithSign(QStringLiteral(",.0123456789"));
}

bool TCustomNumEdit::CheckRange(long double value)
{
    // Both bounds are allowed, and with validate_ off everything passes without a message.
    if (!validate_ || (min_ <= value && value <= max_))
        return true;
    const platform::RegionalSettings settings = platform::regionalSettings();
    const QString message = QStringLiteral("Value must be between %1 and %2")
                                .arg(FormatGeneral(min_, generalDigits, settings),
                                     FormatGeneral(max_, generalDigits, settings))
                                .left(maxMessage);
    platform::messageDlg(message, platform::MsgType::Error, platform::MsgButtons::Ok);
    return false;
}

void TCustomNumEdit::DoEnter()
{
    // Stripping comes before the base DoEnter, because setting the text would undo its select-all.
    // OnEnter handlers therefore see the plain text.
    StripText();
    SavedMaxLength = static_cast<std::int16_t>(std::min(MaxLength(), 32767));
    setMaxLength(digits_);
    TCustomStrEdit::DoEnter();
}

void TCustomNumEdit::DoExit()
{
    setMaxLength(SavedMaxLength);
    const platform::RegionalSettings settings = platform::regionalSettings();
    // Thousand separators and stray characters, such as pasted letters, are dropped here:
    // "1,234.50" reads as 1234.50 where the comma groups thousands. An empty result counts as 0.
    const QString s = StripChars(text(), decimalDigits + settings.decimalSeparator).left(maxNumberText);
    long double x = 0;
    try {
        if (!s.isEmpty())
            x = toNumber(s, settings.decimalSeparator);
    } catch (...) {
        platform::reportCurrentException();
        // Both refusals return before the base DoExit, so OnExit is not raised, value_ keeps its
        // old value and the field stays in editing state.
        refuseExit();
        return;
    }
    if (!CheckRange(x)) {
        refuseExit();
        return;
    }
    // A percentage is stored as a fraction, so 25 becomes 0.25. Assigning directly avoids the
    // early return of setValue: even an unchanged value needs UpdateText, since the text is still
    // in its plain form. OnExit handlers then read the new value.
    value_ = numericType_ == ntPercentage ? x / 100 : x;
    UpdateText();
    TCustomStrEdit::DoExit();
}

void TCustomNumEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Navigation keys and control characters (Enter, Escape, clipboard shortcuts) pass.
    if (typed.isEmpty() || (typesCharacter(typed) && typed.front() < QLatin1Char(' ')
                            && typed.front() != QLatin1Char('\b'))) {
        TCustomStrEdit::keyPressEvent(event);
        return;
    }
    const platform::RegionalSettings settings = platform::regionalSettings();
    const QChar c = typed.front();
    if (typed.size() == 1 && ((c == settings.decimalSeparator && !text().contains(c))
                              || (c == QLatin1Char('-') && !text().contains(c)))) {
        TCustomStrEdit::keyPressEvent(event);
        // A sign or decimal separator should not use up a digit's place, so each one typed widens
        // the limit by one: 12 digits and a minus need 13.
        setMaxLength(MaxLength() + 1);
        return;
    }
    // Key text of several characters is taken whole or refused whole. Thousand separators may be
    // typed, since DoExit drops them.
    const bool plain = std::all_of(typed.begin(), typed.end(), [&](QChar k) {
        return k == QLatin1Char('\b') || decimalDigits.contains(k) || k == settings.thousandSeparator;
    });
    if (plain)
        TCustomStrEdit::keyPressEvent(event);
    else
        event->accept();
}
