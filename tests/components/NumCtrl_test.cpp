/*
 * Checks numeric and text edit fields inside a live Qt window, from their setters and masks to
 * keys, focus, dialogs and painted pixels. Most tests set properties and a value and read the
 * shown text; the focus tests then enter the field, change its editing text and leave, which
 * either reads the text back into the value or raises a dialog and keeps the focus. The regional
 * settings and the recorded dialogs are shared state, so the fixture installs plain settings
 * before it builds the fields and withdraws them at the end. The painting tests grab a field as an
 * image and measure its dark pixels.
 */
#include "components/NumCtrl.h"
#include "platform/ui/Fonts.h"
#include "platform/os/Regional.h"
#include "support/QtPrint.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <cmath>
#include <type_traits>

using platform::RegionalSettings;

namespace {

// Swaps the roles of ',' and '.', so code with a fixed separator gives a wrong text or value here:
// 7654321 has to show as 7.654.321.
RegionalSettings swappedSeparators()
{
    RegionalSettings s;
    s.decimalSeparator = QLatin1Char(',');
    s.thousandSeparator = QLatin1Char('.');
    return s;
}

// A shown, active window with a number field, a text field and a plain edit to move the
// focus to; the C locale's regional settings unless a test sets others.
class FieldTest : public ::testing::Test {
protected:
    // The settings come before the fields because a new field already holds formatted text, as
    // InitialValues shows with "$0.00".
    FieldTest()
    {
        platform::setRegionalSettings(RegionalSettings {});
        auto* layout = new QVBoxLayout(&window);
        num = new TNumEdit(&window);
        str = new TStrEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(num->widget());
        layout->addWidget(str->widget());
        layout->addWidget(other);
        window.show();
        // Qt gives a widget the focus only in the active window; without this call the later
        // setFocus calls would not reach the fields. The focus then starts on the plain edit, so
        // that the first enter() is a real change.
        QApplication::setActiveWindow(&window);
        other->setFocus(Qt::OtherFocusReason);
    }
    // Runs after a failed assertion too, so separators swapped by one test do not carry over into
    // the next.
    ~FieldTest() override { platform::setRegionalSettings(std::nullopt); }

    // The main window's byte-count figures.
    void makeFigure(std::uint16_t digits, bool rounding)
    {
        num->setDigits(digits);
        num->setUseRounding(rounding);
        num->setDecimals(0);
        num->Masks()->setPositiveMask(QStringLiteral("#,##0"));
        num->setNumericType(ntGeneral);
        num->setReadOnly(true);
        // With validation off setValue makes no range check, so figures of any size get through
        // whatever Min and Max hold.
        num->setValidate(false);
    }
    void enter(TCustomStrEdit* field) { field->widget()->setFocus(Qt::MouseFocusReason); }
    // Moves the focus for a reason other than window activation, which the field takes as a real
    // exit. The focus events are handled before the call returns, so a test can check Value, text
    // and dialogs straight after it.
    void leave() { other->setFocus(Qt::TabFocusReason); }
    // Sends one key press per character straight to the widget, without releases. Each event
    // carries both a key code and its text: Qt's codes for letters are those of the capitals, so
    // 'a' goes out as code 0x41 with the text "a", and '\b' goes out as the Backspace key.
    static void type(TCustomStrEdit* field, const QString& keys)
    {
        for (const QChar c : keys) {
            const int code = c == QLatin1Char('\b') ? static_cast<int>(Qt::Key_Backspace) : static_cast<int>(c.toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field->widget(), &press);
        }
    }

    // Declared before the window and so destroyed after it: the recorder outlives the fields that
    // raise dialogs.
    ScriptedDialogs dialogs;
    QWidget window;
    // Created in the constructor with the window as parent; the fixture itself deletes none of the
    // three.
    TNumEdit* num = nullptr;
    TStrEdit* str = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(FieldTest, InitialValues)
{
    EXPECT_EQ(str->Alignment(), taLeftJustify);
    EXPECT_EQ(str->BorderStyle(), bsSingle);
    // Measured on a fresh field without a parent, since the layout resizes the ones in the window.
    EXPECT_EQ(TNumEdit().widget()->width(), 85);
    EXPECT_EQ(num->Alignment(), taRightJustify);
    EXPECT_EQ(num->NumericType(), ntCurrency);
    EXPECT_EQ(num->Digits(), 12);
    EXPECT_EQ(num->Decimals(), 2);
    EXPECT_TRUE(num->AutoSelect());
    EXPECT_TRUE(num->UseRounding());
    EXPECT_FALSE(num->Validate());
    EXPECT_EQ(num->Value(), 0);
    EXPECT_EQ(num->Min(), 0);
    EXPECT_EQ(num->Max(), 0);
    EXPECT_EQ(num->Masks()->PositiveMask(), QStringLiteral("#,##0"));
    EXPECT_EQ(num->Masks()->NegativeMask(), QString());
    EXPECT_EQ(num->Masks()->ZeroMask(), QString());
    // The mask has no decimals but the text has two: a currency text takes them from Decimals, not
    // from the mask.
    EXPECT_EQ(num->text(), QStringLiteral("$0.00"));
}

TEST_F(FieldTest, TextMarginIsFixedAtConstruction)
{
    // A quarter of the smaller of the two font heights, in integer division: heights of 15 and 18
    // would give 15 / 4 = 3.
    const int expected = std::min(QFontMetrics(QApplication::font()).height(), QFontMetrics(str->widget()->font()).height()) / 4;
    EXPECT_EQ(str->TextMargin(), expected);
    EXPECT_GT(str->TextMargin(), 0);
    str->widget()->setFont(platform::font(platform::Face::Arial, 60));
    EXPECT_EQ(str->TextMargin(), expected);
}

TEST_F(FieldTest, ByteCountFigures)
{
    struct Case {
        std::uint16_t digits;
        bool rounding;
        long double value;
        const char* shown;
    };
    // The last two rows sit on either side of the 32-bit limit. 2147483648.5 skips the rounding to
    // even, which would give 2,147,483,648, and the mask rounds its half up to ...649. 5e12 has 13
    // digits and still shows in full with Digits at 12, because a general number with a mask is
    // not held to that count.
    const Case cases[] = {
        {12, false, 1234567, "1,234,567"},
        {12, false, 0, "0"},
        {14, true, 1234.5L, "1,234"},       // ties to even
        {14, true, 1235.5L, "1,236"},
        {12, false, 1234.9L, "1,234"},      // truncated
        {14, true, -1, "-1"},
        {14, true, 4294967296.0L, "4,294,967,296"},
        {14, true, 5e12L, "5,000,000,000,000"},
        {12, false, 5e12L, "5,000,000,000,000"},
        {14, true, 1125899906842624.0L, "1,125,899,906,842,624"},
        {14, true, 2147483647, "2,147,483,647"},
        {14, true, 2147483648.5L, "2,147,483,649"}, // beyond 32 bits: unrounded, then the mask
    };
    makeFigure(12, false);
    for (const Case& c : cases) {
        makeFigure(c.digits, c.rounding);
        num->setValue(c.value);
        EXPECT_EQ(num->text(), QString::fromUtf8(c.shown)) << static_cast<double>(c.value);
        EXPECT_EQ(num->Alignment(), taRightJustify);
    }
    platform::setRegionalSettings(swappedSeparators());
    // The value has to differ from the last one in the table, because setValue returns without
    // touching the text when nothing changes; here the change brings in the new separators.
    num->setValue(7654321);
    EXPECT_EQ(num->text(), QStringLiteral("7.654.321"));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(FieldTest, DisplayByDecimalsRoundingAndType)
{
    struct Case {
        std::uint16_t decimals;
        bool rounding;
        TNumericType type;
        const char* positive;
        const char* negative;
        const char* zero;
        long double value;
        const char* shown;
    };
    // General numbers follow the masks: an empty negative mask means the positive one with a '-'
    // in front, and with no mask at all Decimals sets the places and no thousand separators
    // appear. Percentage and currency ignore the masks and use Decimals, so 30000000 shows as
    // 3000000000% despite "#,##0". Without rounding the surplus places are cut: 2.999 gives 2.99
    // instead of 3.00.
    const Case cases[] = {
        {2, false, ntGeneral, "#,##0.00", "", "", 3.14159L, "3.14"},
        {2, false, ntGeneral, "#,##0.00", "", "", 2.999L, "2.99"},
        {2, true, ntGeneral, "#,##0.00", "", "", 2.999L, "3.00"},
        {0, true, ntGeneral, "#,##0", "(#,##0)", "nil", -5, "(5)"},
        {0, true, ntGeneral, "#,##0", "(#,##0)", "nil", 0, "nil"},
        {0, true, ntGeneral, "#,##0", "", "", -5, "-5"},
        {0, true, ntGeneral, "", "", "", 1234.5L, "1234"},
        {3, true, ntGeneral, "", "", "", 1234.5678L, "1234.568"},
        {1, true, ntPercentage, "#,##0", "", "", 0.125L, "12.5%"},
        {0, true, ntPercentage, "#,##0", "", "", 0.125L, "12%"},
        {0, true, ntPercentage, "#,##0", "", "", 30000000, "3000000000%"},
        {2, true, ntCurrency, "#,##0", "", "", -1234.565L, "($1,234.56)"},
        {2, false, ntCurrency, "#,##0", "", "", 1234.567L, "$1,234.56"},
    };
    for (const Case& c : cases) {
        num->setValue(0);
        num->setDecimals(c.decimals);
        num->setUseRounding(c.rounding);
        num->setNumericType(c.type);
        num->Masks()->setPositiveMask(QString::fromUtf8(c.positive));
        num->Masks()->setNegativeMask(QString::fromUtf8(c.negative));
        num->Masks()->setZeroMask(QString::fromUtf8(c.zero));
        num->setValue(c.value);
        // The row with value 0 finds Value already at 0, where setValue does nothing; this call
        // formats the text regardless.
        num->UpdateText();
        EXPECT_EQ(num->text(), QString::fromUtf8(c.shown))
            << static_cast<double>(c.value) << " mask " << c.positive << ';' << c.negative << ';' << c.zero;
    }
}

TEST_F(FieldTest, SettersCompareFirstAndUpdateTheText)
{
    int changes = 0;
    num->OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, num->widget());
        ++changes;
    };
    num->setValue(1234.5L);
    EXPECT_EQ(num->text(), QStringLiteral("$1,234.50"));
    EXPECT_EQ(changes, 1);
    // These five calls repeat what the field already holds, four of them its initial settings, so
    // none of them may raise OnChange again.
    num->setValue(1234.5L);
    num->setDecimals(2);
    num->setDigits(12);
    num->setNumericType(ntCurrency);
    num->Masks()->setPositiveMask(QStringLiteral("#,##0"));
    EXPECT_EQ(changes, 1);

    num->setDecimals(0);
    EXPECT_EQ(num->text(), QStringLiteral("$1,234"));   // 1234.5 to even
    // Cutting 1234.5 gives 1234 just as rounding to even did, so the text stays; only 1235.9
    // further down tells the two modes apart, with 1,235 instead of 1,236.
    num->setUseRounding(false);
    EXPECT_EQ(num->text(), QStringLiteral("$1,234"));
    // 1234 has four digits before the point and only three are allowed, so the currency text turns
    // to scientific form with three significant digits. The general type goes back to the mask and
    // shows all four.
    num->setDigits(3);
    EXPECT_EQ(num->text(), QStringLiteral("1.23E3"));
    num->setNumericType(ntGeneral);
    EXPECT_EQ(num->text(), QStringLiteral("1,234"));
    num->setValue(1235.9L);
    EXPECT_EQ(num->text(), QStringLiteral("1,235"));   // truncated now

    const QString longMask = QStringLiteral("#,##0 ") + QString(25, QLatin1Char('x'));
    // A mask is cut to 25 characters: "#,##0 " takes 6 of them, which leaves 19 of the 25 x's.
    num->Masks()->setPositiveMask(longMask);
    EXPECT_EQ(num->Masks()->PositiveMask(), longMask.left(25));
    EXPECT_EQ(num->text(), QStringLiteral("1,235 ") + QString(19, QLatin1Char('x')));
    num->Masks()->setPositiveMask(longMask + QStringLiteral("more"));   // same after the cut
    int maskChanges = 0;
    num->Masks()->OnMasksChange = [&](QObject* sender) {
        EXPECT_EQ(sender, num->Masks());
        ++maskChanges;
    };
    // Of these four calls only the first "none" counts. The long mask equals the stored one once
    // it is cut, the negative mask is already empty, and the second "none" repeats the first.
    num->Masks()->setPositiveMask(longMask + QStringLiteral("x"));
    num->Masks()->setNegativeMask(QString());
    num->Masks()->setZeroMask(QStringLiteral("none"));
    num->Masks()->setZeroMask(QStringLiteral("none"));
    EXPECT_EQ(maskChanges, 1);
}

TEST_F(FieldTest, CopyingMasks)
{
    TMasks given;
    given.setPositiveMask(QStringLiteral("0.0"));
    given.setNegativeMask(QStringLiteral("(0.0)"));
    given.setZeroMask(QStringLiteral("-"));
    num->setNumericType(ntGeneral);
    num->setValue(-2.25L);
    // Copies the three strings into the field's own TMasks and keeps no link to the local object,
    // which is gone when the test ends. The text follows at once: -2.25 has no more than the two
    // allowed decimals, and the mask then rounds 2.25 half up to 2.3.
    num->setMasks(&given);
    EXPECT_EQ(num->Masks()->PositiveMask(), QStringLiteral("0.0"));
    EXPECT_EQ(num->Masks()->NegativeMask(), QStringLiteral("(0.0)"));
    EXPECT_EQ(num->Masks()->ZeroMask(), QStringLiteral("-"));
    EXPECT_NE(num->Masks(), &given);
    EXPECT_EQ(num->text(), QStringLiteral("(2.3)"));
}

TEST_F(FieldTest, RangeRules)
{
    num->setNumericType(ntGeneral);
    num->setDecimals(0);
    num->setMax(100);
    num->setMin(0);
    num->setValue(50);
    // Comes after the value is inside the range, because switching validation on with a value
    // outside would replace it by Min.
    num->setValidate(true);
    EXPECT_EQ(num->Value(), 50);

    // A refused value leaves both Value and text as they were and raises one message.
    num->setValue(150);
    EXPECT_EQ(num->Value(), 50);
    EXPECT_EQ(num->text(), QStringLiteral("50"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("messageDlg"));
    EXPECT_EQ(dialogs.last().caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.last().buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Value must be between 0 and 100"));
    num->setValue(50);                 // unchanged: no check, no message
    num->setValue(100);
    EXPECT_EQ(num->Value(), 100);
    EXPECT_EQ(dialogs.shown().size(), 1u);

    // Switching Validate on with the value outside the range gives Min, also above Max.
    num->setValidate(false);
    num->setMin(10);                   // raises Value... only when Min is above it
    EXPECT_EQ(num->Value(), 100);
    num->setValue(150);
    num->setValidate(true);
    EXPECT_EQ(num->Value(), 10);
    EXPECT_EQ(num->text(), QStringLiteral("10"));

    // Min and Max pull Value along without refreshing the text.
    num->setValidate(false);
    num->setValue(5);
    num->setMin(7);
    EXPECT_EQ(num->Value(), 7);
    EXPECT_EQ(num->text(), QStringLiteral("5"));
    // The bound set last wins: Max pulls Value down to 3 although Min is still 7.
    num->setMax(3);
    EXPECT_EQ(num->Value(), 3);
    EXPECT_EQ(num->text(), QStringLiteral("5"));
    num->UpdateText();
    EXPECT_EQ(num->text(), QStringLiteral("3"));

    num->setMin(-0.5L);
    num->setMax(1.25e20L);
    num->setValidate(true);
    dialogs.clear();
    // CheckRange raises the message itself when it returns false. The bounds belong to the range,
    // so -0.5 passes without a second dialog.
    EXPECT_FALSE(num->CheckRange(2e20L));
    EXPECT_TRUE(num->CheckRange(-0.5L));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Value must be between -0.5 and 1.25E20"));
    platform::setRegionalSettings(swappedSeparators());
    // The numbers in the message are formatted at the time of the call, so they pick up the
    // decimal comma.
    num->CheckRange(-1);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Value must be between -0,5 and 1,25E20"));
}

TEST_F(FieldTest, FocusTurnsTheTextIntoEditingTextAndBack)
{
    makeFigure(12, false);
    num->setValue(1234);
    int enters = 0;
    int exits = 0;
    num->OnEnter = [&](QObject*) { ++enters; };
    num->OnExit = [&](QObject*) { ++exits; };
    // This member is static and shared by the fields; clearing it proves that the 32767 seen below
    // was stored by this entry.
    TCustomNumEdit::SavedMaxLength = 0;

    enter(num);
    ASSERT_TRUE(num->widget()->hasFocus());
    EXPECT_EQ(num->text(), QStringLiteral("1,234"));
    EXPECT_EQ(num->Alignment(), taLeftJustify);
    EXPECT_EQ(num->SavedAlignment(), taRightJustify);
    // While the field is being edited the limit is Digits; leaving puts back the saved 32767. Both
    // happen for a read-only field too.
    EXPECT_EQ(num->MaxLength(), 12);
    EXPECT_EQ(TCustomNumEdit::SavedMaxLength, 32767);
    EXPECT_EQ(enters, 1);

    leave();
    EXPECT_FALSE(num->widget()->hasFocus());
    EXPECT_EQ(num->text(), QStringLiteral("1,234"));
    EXPECT_EQ(num->Alignment(), taRightJustify);
    EXPECT_EQ(num->MaxLength(), 32767);
    EXPECT_EQ(num->Value(), 1234);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(FieldTest, EditingTextOfShownForms)
{
    struct Case {
        TNumericType type;
        const char* negativeMask;
        long double value;
        const char* shown;
        const char* editing;
    };
    // On entry the sign moves to the front whatever form the mask gave it, and the currency and
    // percent signs go, while thousand separators stay. Leaving without a change must give back
    // the same value: "12.50" is read as 12.5 / 100 = 0.125.
    const Case cases[] = {
        {ntGeneral, "", -5, "-5", "-5"},
        {ntGeneral, "(#,##0)", -5, "(5)", "-5"},
        {ntGeneral, "#,##0-", -5, "5-", "-5"},
        {ntCurrency, "", -1234.5L, "($1,234.50)", "-1,234.50"},
        {ntCurrency, "", 1234.5L, "$1,234.50", "1,234.50"},
        {ntPercentage, "", 0.125L, "12.50%", "12.50"},
    };
    for (const Case& c : cases) {
        num->setNumericType(c.type);
        num->Masks()->setNegativeMask(QString::fromUtf8(c.negativeMask));
        num->setValue(c.value);
        EXPECT_EQ(num->text(), QString::fromUtf8(c.shown));
        enter(num);
        EXPECT_EQ(num->text(), QString::fromUtf8(c.editing)) << c.shown;
        leave();
        EXPECT_EQ(num->Value(), c.value) << c.shown;
        EXPECT_EQ(num->text(), QString::fromUtf8(c.shown));
    }
}

TEST_F(FieldTest, LongShownTextSurvivesTheEditLimit)
{
    makeFigure(14, true);
    num->setReadOnly(false);
    num->setValue(5e12L);
    enter(num);
    // 13 digits and 4 separators make 17 characters, more than the limit of 14. Entry must not cut
    // them, or leaving would read back a smaller number.
    EXPECT_EQ(num->text(), QStringLiteral("5,000,000,000,000"));
    // AutoSelect is on, and a key typed over a selection would replace it instead of meeting the
    // limit, so the cursor goes to the end with nothing selected.
    num->deselect();
    num->end(false);
    type(num, QStringLiteral("9"));                    // beyond the limit: no room to grow
    EXPECT_EQ(num->text(), QStringLiteral("5,000,000,000,000"));
    leave();
    EXPECT_EQ(num->Value(), 5e12L);
    EXPECT_EQ(num->text(), QStringLiteral("5,000,000,000,000"));
}

// The limit is the field's alone: no call through the edit control can cut the text or set a
// limit that MaxLength does not tell.
static_assert(!std::is_convertible_v<TStrEdit*, QLineEdit*> && !std::is_convertible_v<TNumEdit*, QLineEdit*>);

TEST_F(FieldTest, KeyFilter)
{
    num->setNumericType(ntGeneral);
    num->setDecimals(2);
    num->Masks()->setPositiveMask(QStringLiteral("0.00"));
    QString passed;
    num->OnKeyPress = [&](QObject*, QChar& key) { passed += key; };
    enter(num);
    num->setText(QString());
    // Letters, the second '.' and the second '-' are dropped before OnKeyPress sees them, so the
    // handler collects just the keys that reach the text. A '-' is accepted anywhere, even at the
    // end.
    type(num, QStringLiteral("1a2.3.5--x,"));
    EXPECT_EQ(num->text(), QStringLiteral("12.35-,"));   // ',' is the thousand separator here
    type(num, QStringLiteral("\b"));
    EXPECT_EQ(num->text(), QStringLiteral("12.35-"));
    EXPECT_EQ(passed, QStringLiteral("12.35-,\b"));
    // The decimal separator and the minus each add one to the limit, so that they do not use up
    // the places of the 12 digits.
    EXPECT_EQ(num->MaxLength(), 12 + 2);
    leave();
    EXPECT_EQ(num->Value(), -12.35L);
    EXPECT_EQ(num->text(), QStringLiteral("-12.35"));

    enter(num);
    num->setText(QString());
    type(num, QStringLiteral("1-2"));                     // a '-' inside does not count
    leave();
    EXPECT_EQ(num->Value(), 12);

    num->setDigits(3);
    enter(num);
    num->setText(QString());
    type(num, QStringLiteral("12345"));
    EXPECT_EQ(num->text(), QStringLiteral("123"));
    // The key is refused at the limit of 3 but raises it to 4. The next '.' therefore fits and
    // raises it again to 5, which leaves room for the 4.
    type(num, QStringLiteral("."));                       // refused by the limit, which grows
    EXPECT_EQ(num->text(), QStringLiteral("123"));
    type(num, QStringLiteral(".4"));
    EXPECT_EQ(num->text(), QStringLiteral("123.4"));
    leave();
    EXPECT_EQ(num->Value(), 123.4L);
}

TEST_F(FieldTest, KeyFilterWithOtherSeparators)
{
    platform::setRegionalSettings(swappedSeparators());
    num->setNumericType(ntGeneral);
    num->setDecimals(1);
    num->Masks()->setPositiveMask(QStringLiteral("#,##0.0"));
    enter(num);
    num->setText(QString());
    // The second ',' is dropped because the text already has a decimal separator; the dots pass as
    // thousand separators and fall away on reading. Value keeps 1234.56 in full, and only the
    // shown text is rounded to one place.
    type(num, QStringLiteral("1.234,5,6."));
    EXPECT_EQ(num->text(), QStringLiteral("1.234,56."));
    leave();
    EXPECT_EQ(num->Value(), 1234.56L);
    EXPECT_EQ(num->text(), QStringLiteral("1.234,6"));
}

TEST_F(FieldTest, KeyPressHandlerCanReplaceOrDiscard)
{
    // The key comes by reference: the character left in it goes into the text, and a null
    // character discards the key.
    str->OnKeyPress = [](QObject*, QChar& key) {
        if (key == QLatin1Char('x'))
            key = QChar();
        else if (key == QLatin1Char('a'))
            key = QLatin1Char('A');
    };
    enter(str);
    type(str, QStringLiteral("bxa"));
    EXPECT_EQ(str->text(), QStringLiteral("bA"));
}

TEST_F(FieldTest, PercentageReadsBackAsFraction)
{
    num->setNumericType(ntPercentage);
    num->setDecimals(1);
    num->setValue(0.125L);
    EXPECT_EQ(num->text(), QStringLiteral("12.5%"));
    enter(num);
    EXPECT_EQ(num->text(), QStringLiteral("12.5"));
    // The editing text is in percent, so 50 is divided by 100 and stored as 0.5.
    num->setText(QStringLiteral("50"));
    leave();
    EXPECT_EQ(num->Value(), 0.5L);
    EXPECT_EQ(num->text(), QStringLiteral("50.0%"));
}

TEST_F(FieldTest, RangeRefusalKeepsTheFocus)
{
    num->setNumericType(ntGeneral);
    num->setDecimals(0);
    num->setMax(100);
    num->setValue(50);
    num->setValidate(true);
    int exits = 0;
    num->OnExit = [&](QObject*) { ++exits; };

    enter(num);
    num->setText(QStringLiteral("150"));
    // The focus first moves to the other edit; the field then rejects 150, shows the message and
    // takes the focus back with its text selected. It stays in its editing state, and OnExit waits
    // for an exit that succeeds.
    leave();
    EXPECT_TRUE(num->widget()->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), num->widget());
    EXPECT_EQ(num->selectedText(), QStringLiteral("150"));
    EXPECT_EQ(num->Alignment(), taLeftJustify);
    EXPECT_EQ(num->Value(), 50);
    EXPECT_EQ(exits, 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Value must be between 0 and 100"));
    EXPECT_EQ(dialogs.last().type, platform::MsgType::Error);

    num->setText(QStringLiteral("75"));
    leave();
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(num->Value(), 75);
    EXPECT_EQ(num->text(), QStringLiteral("75"));
    EXPECT_EQ(num->Alignment(), taRightJustify);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

TEST_F(FieldTest, UnreadableTextIsReported)
{
    num->setNumericType(ntGeneral);
    num->setValue(42);
    struct Case {
        const char* text;
        const char* message;
    };
    // Characters that cannot belong to a number are removed before the conversion, so the message
    // for "(.)" quotes only '.'. Decimal points are all kept, which makes "1.2.3" fail as a whole.
    const Case cases[] = {
        {"-", "'-' is not a valid floating point value."},
        {"1.2.3", "'1.2.3' is not a valid floating point value."},
        {"(.)", "'.' is not a valid floating point value."},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        enter(num);
        num->setText(QString::fromUtf8(c.text));
        leave();
        ASSERT_EQ(dialogs.shown().size(), 1u) << c.text;
        EXPECT_EQ(dialogs.last().kind, QStringLiteral("errorBox"));
        EXPECT_EQ(dialogs.last().text, QString::fromUtf8(c.message));
        EXPECT_EQ(num->Value(), 42);
        EXPECT_TRUE(num->widget()->hasFocus()) << c.text;
        EXPECT_EQ(num->Alignment(), taLeftJustify);
        // Readable text has to go back in first: the field would otherwise keep the focus, and the
        // next case could not start with a real entry.
        num->setText(QStringLiteral("42"));
        leave();
        EXPECT_EQ(num->Alignment(), taRightJustify);
    }
    // Empty text and text without digits read as 0; thousand separators and other
    // characters fall away, a '-' counts only at either end.
    const std::pair<const char*, long double> readings[] = {
        {"", 0}, {"abc", 0}, {"1,2,3", 123}, {"1-2", 12}, {"12-", -12}, {".5", 0.5L}, {"7.", 7},
    };
    dialogs.clear();
    for (const auto& [text, value] : readings) {
        enter(num);
        num->setText(QString::fromUtf8(text));
        leave();
        EXPECT_EQ(num->Value(), value) << text;
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(FieldTest, DeactivatingTheWindowIsNoExit)
{
    num->setNumericType(ntGeneral);
    num->setValue(3);
    enter(num);
    num->setText(QStringLiteral("8"));
    // Sent by hand, so the field keeps the real focus throughout. The pending "8" stays unread
    // until leave() makes a true exit.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(num->widget(), &out);
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(num->widget(), &in);
    EXPECT_EQ(num->text(), QStringLiteral("8"));
    EXPECT_EQ(num->Value(), 3);
    leave();
    EXPECT_EQ(num->Value(), 8);
}

TEST_F(FieldTest, Accessors)
{
    struct Case {
        long double value;
        bool rounding;
        // Zero stands for a value out of range, and the limits themselves count as outside:
        // 32766.4 gives 32766 but 32767 and -32768 give 0. AsLongint does the same at 2147483647.
        std::int16_t asInteger;
        std::int32_t asLongint;
        // Rounds even with UseRounding off, so 2.7 gives 3 where the integer accessors cut it to
        // 2. Beyond 32 bits the fraction stays, and 1.7e308 gives 0.
        double asRounded;
    };
    const Case cases[] = {
        {2.5L, true, 2, 2, 2},
        {3.5L, true, 4, 4, 4},
        {-2.5L, true, -2, -2, -2},
        {2.7L, false, 2, 2, 3},
        {-2.7L, false, -2, -2, -3},
        {32766.4L, true, 32766, 32766, 32766},
        {32767, true, 0, 32767, 32767},
        {-32768, true, 0, -32768, -32768},
        {2147483646.5L, true, 0, 2147483646, 2147483646},
        {2147483647, true, 0, 0, 2147483647},
        {3000000000.5L, true, 0, 0, 3000000000.5},   // beyond 32 bits: unrounded
        {1.7e308L, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        num->setUseRounding(c.rounding);
        num->setValue(c.value);
        EXPECT_EQ(num->AsInteger(), c.asInteger) << static_cast<double>(c.value);
        EXPECT_EQ(num->AsLongint(), c.asLongint) << static_cast<double>(c.value);
        EXPECT_EQ(num->AsRounded(), c.asRounded) << static_cast<double>(c.value);
        EXPECT_EQ(num->Value(), c.value);
    }

    num->setValue(0.1L);
    // AsReal loses precision on the way, so its result can only be compared within a tolerance.
    EXPECT_NE(num->AsReal(), 0.1);
    EXPECT_NEAR(num->AsReal(), 0.1, 1e-12);
    num->setValue(1.6e38L);
    EXPECT_NEAR(num->AsReal(), 1.6e38, 1e26);
    // Values too large for AsReal, of either sign, and values too small for it give 0 rather than
    // a nearest limit; 1.6e38 above still fits.
    const long double zeros[] = {1.7e38L, -1.7e38L, 1e-39L};
    for (const long double v : zeros) {
        num->setValue(v);
        EXPECT_EQ(num->AsReal(), 0) << static_cast<double>(v);
    }

    num->setNumericType(ntCurrency);
    num->setValue(-1234.5L);
    EXPECT_EQ(num->AsPlainText(), QStringLiteral("-1,234.50"));
    platform::setRegionalSettings(swappedSeparators());
    // Value has not changed, so the text is formatted anew by an explicit call to pick up the
    // swapped separators.
    num->UpdateText();
    EXPECT_EQ(num->text(), QStringLiteral("($1.234,50)"));
    EXPECT_EQ(num->AsPlainText(), QStringLiteral("-1.234,50"));
}

TEST(StripChars, KeepsTheSetAndOneLeadingMinus)
{
    // The set holds no '-', which has a rule of its own: one at either end becomes a single
    // leading minus, and one in the middle is dropped. Parentheses are plain unwanted characters,
    // so "(5)" comes out as 5 without a sign.
    const std::pair<const char*, const char*> cases[] = {
        {"(5)", "5"}, {"-5", "-5"}, {"5-", "-5"}, {"1-2", "12"}, {"-1-", "-1"}, {"$1,234.50", "1,234.50"},
        {"", ""}, {"-", "-"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StripChars(QString::fromUtf8(text), u"0123456789,."), QString::fromUtf8(expected)) << text;
}

TEST_F(FieldTest, EventsOfTheTextField)
{
    int dblClicks = 0;
    int clicks = 0;
    int changes = 0;
    str->OnDblClick = [&](QObject* sender) {
        EXPECT_EQ(sender, str->widget());
        ++dblClicks;
    };
    str->OnClick = [&](QObject*) { ++clicks; };
    str->OnChange = [&](QObject*) { ++changes; };
    const QPointF at(5, 5);
    // The release alone counts as a click, with no press before it; the double click sent next
    // does not add to that count.
    QMouseEvent release(QEvent::MouseButtonRelease, at, str->widget()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(str->widget(), &release);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, str->widget()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(str->widget(), &dbl);
    str->setText(QStringLiteral("notepad"));
    str->setText(QStringLiteral("notepad"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dblClicks, 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(FieldTest, SelectionStaysWhenHideSelectionIsOff)
{
    str->setText(QStringLiteral("prog arg"));
    enter(str);
    str->setSelection(0, 4);
    leave();
    EXPECT_EQ(str->selectedText(), QString());
    // By default leaving the field clears the selection; with the flag off it must survive the
    // loss of focus.
    str->setHideSelection(false);
    enter(str);
    str->setSelection(0, 4);
    leave();
    EXPECT_EQ(str->selectedText(), QStringLiteral("prog"));
}

// Painting: where the ink of the text lands.
class PaintTest : public ::testing::Test {
protected:
    PaintTest()
    {
        field.widget()->resize(240, 40);
        field.widget()->setFont(platform::font(platform::Face::Arial, 20));
        field.setColor(clWhite);
        // Taken after setColor, so that setting the palette back changes the text colour alone.
        // Black on white lets ink() split text from background at a grey level of 128.
        QPalette p = field.widget()->palette();
        p.setColor(QPalette::Text, Qt::black);
        field.widget()->setPalette(p);
        // Capital H has straight stems and nothing below the baseline, so the edges of the ink box
        // follow directly from the font's measures.
        field.setText(QStringLiteral("HHHH"));
    }
    // Bounding box of the dark pixels inside the given border.
    QRect ink(int border)
    {
        const QImage image = field.widget()->grab().toImage();
        // Starts as a null rectangle, which uniting with a first pixel replaces. If no pixel is
        // dark it stays invalid, so callers check isValid() before using its edges.
        QRect box;
        for (int y = border; y < image.height() - border; ++y)
            for (int x = border; x < image.width() - border; ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    // Distance from the top of the text line to the top of a capital: an ascent of 30 and a cap
    // height of 22 would give 8.
    int capTop() const
    {
        const QFontMetrics m(field.widget()->font());
        return m.ascent() - m.capHeight();
    }

    TStrEdit field;
};

TEST_F(PaintTest, CentredWithoutBorderAtMarginZero)
{
    field.setBorderStyle(bsNone);
    field.setAlignment(taCenter);
    const QRect box = ink(0);
    ASSERT_TRUE(box.isValid());
    const int leftGap = box.left();
    // right() is the last column inside the box, hence the - 1: ink reaching column 239 of a width
    // of 240 leaves a gap of 0. The tolerance of 2 allows for an odd spare pixel and the blank
    // edges of the letters.
    const int rightGap = field.widget()->width() - 1 - box.right();
    EXPECT_LE(std::abs(leftGap - rightGap), 2) << leftGap << ' ' << rightGap;
    EXPECT_NEAR(box.top(), capTop(), 1);
}

TEST_F(PaintTest, RightJustifiedWithBorderAtTheTextMargin)
{
    field.setAlignment(taRightJustify);
    const QImage image = field.widget()->grab().toImage();
    EXPECT_LT(qGray(image.pixel(0, 0)), 128);                     // the frame line
    EXPECT_LT(qGray(image.pixel(field.widget()->width() - 1, field.widget()->height() - 1)), 128);
    EXPECT_GT(qGray(image.pixel(1, 1)), 128);
    // Skips the one-pixel frame, whose dark line would otherwise stretch the box over the whole
    // field.
    const QRect box = ink(1);
    ASSERT_TRUE(box.isValid());
    const int margin = field.TextMargin();
    const int rightGap = field.widget()->width() - 1 - box.right();
    // One pixel of frame plus the text margin is the least distance; up to 3 more allow for the
    // blank space at the right of the last H.
    EXPECT_GE(rightGap, 1 + margin);
    EXPECT_LE(rightGap, 1 + margin + 3);
    EXPECT_NEAR(box.top(), margin + capTop(), 1);
}

TEST_F(PaintTest, LeftJustifiedIsTheEditControlsOwn)
{
    field.setBorderStyle(bsNone);
    const QRect box = ink(0);
    ASSERT_TRUE(box.isValid());
    // The edit control chooses its own inset here, so the bounds are loose: they only show that
    // the text sits at the left, with more than 100 of the 240 pixels free on the right.
    EXPECT_LT(box.left(), 10);
    EXPECT_GT(field.widget()->width() - 1 - box.right(), 100);
}

} // namespace
