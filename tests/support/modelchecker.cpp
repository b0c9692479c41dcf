/*
 * Collects every Qt message above info level into one global list while a checker lives, and
 * reports the messages that do not match a tolerated fragment as test failures when it is
 * destroyed.
 */
#include "modelchecker.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Shared by all checkers, so only one should live at a time.
QStringList g_messages;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Debug and info messages are dropped.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_messages << QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category), text);
}

} // namespace

ModelChecker::Log::Log()
{
    g_messages.clear();
    previous = qInstallMessageHandler(&collect);
}

ModelChecker::Log::~Log()
{
    qInstallMessageHandler(previous);
}

ModelChecker::ModelChecker(QAbstractItemModel *model, const QStringList &tolerated)
    : m_tolerated(tolerated), m_tester(model, QAbstractItemModelTester::FailureReportingMode::Warning)
{
}

ModelChecker::~ModelChecker()
{
    for (const QString &message : messages())
        ADD_FAILURE() << message.toStdString();
    // Emptied so that the next checker starts clean.
    g_messages.clear();
}

QStringList ModelChecker::messages() const
{
    QStringList reported;
    for (const QString &message : g_messages) {
        const bool tolerated = std::any_of(m_tolerated.begin(), m_tolerated.end(),
                                           [&](const QString &fragment) { return message.contains(fragment); });
        if (!tolerated)
            reported << message;
    }
    return reported;
}
