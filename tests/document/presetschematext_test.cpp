// validateParsedPresetJson answers as validatePresetJson for the document parsed from a text,
// whatever escapes and characters the text's strings and member names hold, and however its
// numbers are written and its values nested.

#include "document/presetschema.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Splices the description and the optional member text into the preset unescaped, so each escape
// written in a case reaches the JSON parser exactly as written.
QByteArray presetWith(const char *description, const char *member = "")
{
    // The member text sits directly before "rows", so a non-empty member must end with its own
    // comma. The default empty member leaves a preset whose only members are $schema, description,
    // rows and version.
    return QByteArray(R"({"$schema":")") + kPresetSchemaId + R"(","description":")" + description + R"(",)" + member +
           R"("rows":[],"version":1})";
}

TEST(PresetSchemaText, ValidatingWithTheTextAnswersAsWithout)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        // Checked only when true: a case marked false is held just to agreement between the two
        // validations, not to refusal.
        bool valid;
    };
    const Case cases[] = {
        {"plain", presetWith("Live set"), true},
        {"raw UTF-8", presetWith("caf\xc3\xa9 \xf0\x9f\x8e\xb9"), true},
        {"escaped control characters", presetWith(R"(a\u0001b\n\"c\"\\)"), true},
        {"escaped pair", presetWith(R"(\ud83c\udfb9)"), true},
        {"lone high surrogate", presetWith(R"(x\ud800)"), false},
        {"lone low surrogate", presetWith(R"(\udc00x)"), false},
        {"escaped backslash before u", presetWith(R"(\\ud800)"), true},
        {"unknown member", presetWith("x", R"("extra":1,)"), false},
        {"lone surrogate in a member name", presetWith("x", R"("\ud800":1,)"), false},
        {"digits and exponents in strings", presetWith("12345678901234567890 1e400 7E2"), true},
        {"numbers with exponents", presetWith("x", R"("usbFilters":[1e300,-2.5E-3,1e2],)"), true},
        {"long whole numbers", presetWith("x", R"("usbFilters":[12345678901234567890,-9007199254740993],)"), true},
        {"fifteen digits", presetWith("x", R"("usbFilters":[999999999999999,0.12345678901234567],)"), true},
        {"version written with an exponent", R"({"version":1e0,"rows":[]})", true},
        {"version of 16 digits", R"({"version":1000000000000001,"rows":[]})", false},
        {"deep nesting", presetWith("x", (QByteArray(R"("usbFilters":)") + QByteArray(70, '[') + QByteArray(70, ']') + ",")
                                             .constData()),
         true},
        {"escape of a byte beyond ASCII", presetWith("A\\\xfe" "U"), false},
        {"escape of a control character", QByteArray(R"({"description":"A\)") + QByteArray(1, '\0') + R"(B","rows":[],"version":1})", false},
        {"unknown escape", presetWith(R"(A\qB)"), false},
        {"nesting at the limit", presetWith("x", (QByteArray(R"("usbFilters":)") + QByteArray(62, '[') +
                                                  QByteArray(62, ']') + ",")
                                                     .constData()),
         true},
    };
    // Each case compares the two validations of one parsed document, so a case passes or fails on
    // its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonParseError parseError;
        const QJsonDocument json = QJsonDocument::fromJson(c.text, &parseError);
        // Every case text must parse with Qt. ASSERT stops the loop at the first text Qt refuses,
        // since there would be no document to compare.
        ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();
        QString plainError;
        QString textError;
        // The plain validation is the reference. The text-aware call must give the same answer and
        // the same message, which is empty when both accept.
        const bool plain = validatePresetJson(json, &plainError);
        EXPECT_EQ(validateParsedPresetJson(c.text, json, &textError), plain);
        EXPECT_EQ(textError, plainError);
        // Only cases marked valid must be accepted; the others only need the two calls to agree.
        if (c.valid) {
            EXPECT_TRUE(plain) << plainError.toStdString();
        }
    }
}

} // namespace
