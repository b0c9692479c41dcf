/*
 * Checks UTF-8 byte and grapheme counting, and the name validator that accepts only ASCII text of
 * at most 31 bytes. fitsUtf8Budget passes exactly when the byte length is within the budget. fixup
 * cuts the text at the first character that would cross the byte budget and drops everything after
 * it.
 */
#include "uicommon/utf8text.h"
#include "uicommon/zentrelnamevalidator.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Text, CountsBytesAndGraphemes)
{
    const QString mixed = QStringLiteral("a") + QChar(0x00E9) + QChar(0x20AC); // 1 + 2 + 3 bytes
    const QString combined = QStringLiteral("e") + QChar(0x0301);               // one grapheme, 3 bytes
    const QString emoji = QString::fromUcs4(U"\U0001F600");                      // one grapheme, 4 bytes
    struct Case { const char *name; QString text; uint32_t bytes; int graphemes; };
    const Case cases[] = {
        {"empty", QString(), 0, 0},
        {"ascii", QStringLiteral("SYNTH 1"), 7, 7},
        {"mixed", mixed, 6, 3},
        {"combining accent", combined, 3, 1},
        {"surrogate pair", emoji, 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ByteLength(c.text), c.bytes);
        EXPECT_EQ(graphemeCount(c.text), c.graphemes);
        // The budget check is inclusive: the exact byte length fits, and one byte less does not.
        EXPECT_TRUE(fitsUtf8Budget(c.text, c.bytes));
        if (c.bytes > 0) {
            EXPECT_FALSE(fitsUtf8Budget(c.text, c.bytes - 1));
        }
    }
}

TEST(ZentrelNameValidator, AsciiUpTo31Bytes)
{
    ZentrelNameValidator validator;
    EXPECT_EQ(validator.limit(), 31u);
    const QString twoByteInside = QStringLiteral("a") + QChar(0x00E9) + QStringLiteral("b"); // 4 bytes, 3 graphemes
    struct Case { const char *name; QString text; QValidator::State state; };
    const Case cases[] = {
        {"empty", QString(), QValidator::Acceptable},
        {"short ascii", QStringLiteral("Stage Hub"), QValidator::Acceptable},
        {"31 bytes", QString(31, QLatin1Char('x')), QValidator::Acceptable},
        {"32 bytes", QString(32, QLatin1Char('x')), QValidator::Invalid},
        {"two-byte letter", twoByteInside, QValidator::Invalid},
        {"combining accent", QStringLiteral("e") + QChar(0x0301), QValidator::Invalid},
        {"over the budget and not ascii", QString(30, QLatin1Char('x')) + QChar(0x20AC), QValidator::Invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.text;
        int position = 0;
        // Text that is not ASCII is Invalid even within 31 bytes; for example, the 4-byte name
        // with a two-byte letter is refused.
        EXPECT_EQ(validator.validate(text, position), c.state);
    }
}

TEST(ZentrelNameValidator, FixupCutsAtTheByteBudget)
{
    ZentrelNameValidator validator;
    QString text = QString(30, QLatin1Char('x')) + QChar(0x00E9) + QStringLiteral("yz");
    // Thirty bytes plus the two-byte letter would make 32, over 31. The cut therefore falls before
    // the letter, and the following "yz" goes with it even though a single y would still fit.
    validator.fixup(text);
    EXPECT_EQ(text, QString(30, QLatin1Char('x'))) << "the two-byte letter at bytes 30-31 does not fit";
    QString fits = QStringLiteral("ab");
    validator.fixup(fits);
    EXPECT_EQ(fits, QStringLiteral("ab"));
}

} // namespace
