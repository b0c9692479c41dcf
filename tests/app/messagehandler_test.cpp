// The message handler drops the two collation warnings, as warnings only and only when the text
// is exact, and passes everything else to the handler it replaced.

#include "app/messagehandler.h"

#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every message the handler under test passes on; each case clears it first.
std::vector<std::pair<QtMsgType, QString>> passedOn;

void recordingHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    passedOn.emplace_back(type, message);
}

TEST(MessageHandler, DropsOnlyTheTwoCollationWarnings)
{
    // Installing the recorder first makes it the handler that installMessageHandler replaces, and
    // the call must return it.
    const QtMessageHandler original = qInstallMessageHandler(recordingHandler);
    EXPECT_EQ(installMessageHandler(), recordingHandler);

    const QString caseText = QString::fromLatin1(kCaseInsensitiveCollationWarning);
    const QString numericText = QString::fromLatin1(kNumericCollationWarning);
    // Pins the two warning texts exactly, since the filter matches only whole, exact text.
    EXPECT_EQ(caseText, QStringLiteral("Case insensitive sorting unsupported in the posix collation implementation"));
    EXPECT_EQ(numericText, QStringLiteral("Numeric mode unsupported in the posix collation implementation"));

    struct Case
    {
        const char *name;
        QtMsgType type;
        QString text;
        bool dropped;
    };
    // Besides the two exact warnings, the cases cover near misses by one character or by letter
    // case, and the same texts at other severities; each of these must be passed on unchanged.
    const Case cases[] = {
        {"case-insensitive warning", QtWarningMsg, caseText, true},
        {"numeric warning", QtWarningMsg, numericText, true},
        {"a character more", QtWarningMsg, caseText + QLatin1Char('.'), false},
        {"a character less", QtWarningMsg, numericText.chopped(1), false},
        {"other case", QtWarningMsg, caseText.toLower(), false},
        {"as debug", QtDebugMsg, caseText, false},
        {"as info", QtInfoMsg, numericText, false},
        {"as critical", QtCriticalMsg, caseText, false},
        {"another warning", QtWarningMsg, QStringLiteral("something else"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        passedOn.clear();
        // A default-constructed context is enough, because the recorder ignores it.
        const QMessageLogContext context;
        messageHandler(c.type, context, c.text);
        if (c.dropped) {
            EXPECT_TRUE(passedOn.empty());
        } else {
            ASSERT_EQ(passedOn.size(), 1u);
            EXPECT_EQ(passedOn[0].first, c.type);
            EXPECT_EQ(passedOn[0].second, c.text);
        }
    }

    // Installed, it is Qt's handler: a logged warning reaches it.
    passedOn.clear();
    // The collation warning logged through qWarning is dropped and "kept" arrives, showing the
    // filter is the installed handler.
    qWarning("%s", kNumericCollationWarning);
    qWarning("kept");
    ASSERT_EQ(passedOn.size(), 1u);
    EXPECT_EQ(passedOn[0].second, QStringLiteral("kept"));

    // Restores the handler that was active before, so later tests log as usual.
    qInstallMessageHandler(original);
}

} // namespace
