/*
 * Checks StringLengthInBytesValidator. validate() reports Invalid when the text's UTF-8 size
 * exceeds the byte limit and never edits the text. fixup() shortens the text to the whole
 * characters that fit within the limit.
 */
#include "uicommon/stringlengthinbytesvalidator.h"

#include <gtest/gtest.h>

namespace {

TEST(StringLengthInBytesValidator, CountsUtf8Bytes)
{
    // An ASCII letter, a two-byte and a three-byte character: 6 bytes.
    const QString mixed = QStringLiteral("a") + QChar(0x00E9) + QChar(0x20AC);
    struct Case { uint32_t limit; QString text; QValidator::State state; QString fixed; };
    // With mixed at 6 bytes: a limit of 5 or 4 drops the euro sign, leaving "a" plus e-acute at 3
    // bytes; a limit of 2 keeps only "a", since e-acute would make 3.
    const Case cases[] = {
        {4, mixed, QValidator::Invalid, QStringLiteral("a") + QChar(0x00E9)},
        {6, mixed, QValidator::Acceptable, mixed},
        {5, mixed, QValidator::Invalid, QStringLiteral("a") + QChar(0x00E9)},
        {3, mixed, QValidator::Invalid, QStringLiteral("a") + QChar(0x00E9)},
        {2, mixed, QValidator::Invalid, QStringLiteral("a")},
        {1, mixed, QValidator::Invalid, QStringLiteral("a")},
        {0, mixed, QValidator::Invalid, QString()},
        {0, QString(), QValidator::Acceptable, QString()},
        {2, QString(QChar(0x20AC)), QValidator::Invalid, QString()},
        {3, QString(3, QLatin1Char('x')), QValidator::Acceptable, QString(3, QLatin1Char('x'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        StringLengthInBytesValidator validator(c.limit);
        EXPECT_EQ(validator.limit(), c.limit);
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), c.state);
        EXPECT_EQ(text, c.text) << "validate changes nothing";
        validator.fixup(text);
        EXPECT_EQ(text, c.fixed);
    }
}

TEST(StringLengthInBytesValidator, FixupKeepsWholeSurrogatePairs)
{
    // A four-byte character (two UTF-16 units) after two ASCII letters.
    const QString text = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600");
    // The emoji needs 4 bytes, making 6 in all, so every limit below 6 cuts before it and never
    // keeps half of its surrogate pair.
    for (uint32_t limit : {2u, 3u, 4u, 5u}) {
        StringLengthInBytesValidator validator(limit);
        QString fixed = text;
        validator.fixup(fixed);
        EXPECT_EQ(fixed, QStringLiteral("ab")) << limit;
    }
    StringLengthInBytesValidator whole(6);
    QString fixed = text;
    whole.fixup(fixed);
    EXPECT_EQ(fixed, text);
}

} // namespace
