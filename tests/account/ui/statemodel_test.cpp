// The account state model: the model object of a status, the stale-status check on generation and
// revision, which signals a change emits and in what order, and its diagnostics.

#include "account/ui/statemodel.h"

#include "printers.h"

#include "support/accountlogcapture.h"

#include <QJsonObject>
#include <QMetaProperty>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using ztaccount::StateModel;

// Builds a complete signed-in status. Generation and revision are passed as strings, so a test can
// also supply ones that do not parse as numbers, such as "5x".
QJsonObject signedInStatus(const char *generation, const char *revision, const QString &name = QStringLiteral("Ada"))
{
    return QJsonObject{
        {QStringLiteral("signedIn"), true},
        {QStringLiteral("generation"), QLatin1String(generation)},
        {QStringLiteral("revision"), QLatin1String(revision)},
        {QStringLiteral("signInPending"), false},
        {QStringLiteral("serverLogoutPending"), false},
        {QStringLiteral("name"), name},
        {QStringLiteral("installationName"), QStringLiteral("Studio · Linux")},
        {QStringLiteral("nameRevision"), 2},
    };
}

// Has the same keys as the signed-in form, so the names it carries must be hidden because of
// signedIn alone.
QJsonObject signedOutStatus(const char *generation, const char *revision)
{
    return QJsonObject{
        {QStringLiteral("signedIn"), false},
        {QStringLiteral("generation"), QLatin1String(generation)},
        {QStringLiteral("revision"), QLatin1String(revision)},
        {QStringLiteral("signInPending"), false},
        {QStringLiteral("serverLogoutPending"), false},
        // A signed-out status shows none of these, whatever it holds.
        {QStringLiteral("name"), QStringLiteral("Left over")},
        {QStringLiteral("installationName"), QStringLiteral("Old computer")},
        {QStringLiteral("nameRevision"), 7},
    };
}

// Every signal of the model in the order emitted, with its argument.
class SignalLog
{
public:
    // Connects a lambda to every notify signal. Flags are logged as "name=true" or "name=false",
    // contextChanged as "context", and stateChanged as "state=" with the fields joined by commas.
    // The connections are tied to the model, not the log, so the log must stay alive while the
    // model can emit.
    explicit SignalLog(StateModel &model)
    {
        const auto flag = [this](const char *name) {
            return [this, name](bool value) { m_entries << QStringLiteral("%1=%2").arg(QLatin1String(name), value ? "true" : "false"); };
        };
        const auto text = [this](const char *name) {
            return [this, name](const QString &value) { m_entries << QStringLiteral("%1=%2").arg(QLatin1String(name), value); };
        };
        QObject::connect(&model, &StateModel::signedInChanged, &model, flag("signedIn"));
        QObject::connect(&model, &StateModel::signedOutChanged, &model, flag("signedOut"));
        QObject::connect(&model, &StateModel::displayNameChanged, &model, text("displayName"));
        QObject::connect(&model, &StateModel::installationNameChanged, &model, text("installationName"));
        QObject::connect(&model, &StateModel::errorChanged, &model, text("error"));
        QObject::connect(&model, &StateModel::signInPendingChanged, &model, flag("signInPending"));
        QObject::connect(&model, &StateModel::signingInChanged, &model, flag("signingIn"));
        QObject::connect(&model, &StateModel::serverLogoutPendingChanged, &model, flag("serverLogoutPending"));
        QObject::connect(&model, &StateModel::contextChanged, &model, [this] { m_entries << QStringLiteral("context"); });
        QObject::connect(&model, &StateModel::stateChanged, &model,
            [this](const QStringList &fields) { m_entries << QStringLiteral("state=") + fields.join(QLatin1Char(',')); });
    }

    // Returns the entries and clears them, so each check sees only the signals emitted since the
    // previous take.
    QStringList take()
    {
        QStringList entries = m_entries;
        m_entries.clear();
        return entries;
    }

private:
    QStringList m_entries;
};

// The events of one area written since the capture started, as "phase/reason/count".
QStringList publicationEvents(const AccountLogCapture &capture)
{
    // Keeps only events whose names start with "publication.", stripping those twelve characters
    // and appending the count when there is one. A changed event with no reason and count 6
    // becomes "changed//6".
    QStringList events;
    for (const QJsonObject &event : capture.events()) {
        const QString name = event.value(QStringLiteral("event")).toString();
        if (!name.startsWith(QLatin1String("publication.")))
            continue;
        QString entry = name.mid(12) + QLatin1Char('/') + event.value(QStringLiteral("reason")).toString();
        if (event.contains(QStringLiteral("count")))
            entry += QLatin1Char('/') + QString::number(event.value(QStringLiteral("count")).toInt());
        events << entry;
    }
    return events;
}

TEST(StateModelTest, StartsNeitherSignedInNorOutWithItsPropertiesInOrder)
{
    StateModel model;
    EXPECT_EQ(model.objectName(), QStringLiteral("zentrelAccountState"));
    EXPECT_FALSE(model.signedIn());
    EXPECT_FALSE(model.signedOut());
    EXPECT_EQ(model.generation(), QString());
    EXPECT_EQ(model.displayName(), QString());
    EXPECT_EQ(model.nameRevision(), 0);

    // Each property, read-only and final, with its notify signal, in declaration order.
    const QMetaObject &meta = StateModel::staticMetaObject;
    const QStringList expected = {
        QStringLiteral("signedIn:signedInChanged"), QStringLiteral("signedOut:signedOutChanged"),
        QStringLiteral("displayName:displayNameChanged"), QStringLiteral("installationName:installationNameChanged"),
        QStringLiteral("error:errorChanged"), QStringLiteral("signInPending:signInPendingChanged"),
        QStringLiteral("signingIn:signingInChanged"),
        QStringLiteral("serverLogoutPending:serverLogoutPendingChanged"),
        QStringLiteral("generation:contextChanged"), QStringLiteral("revision:contextChanged"),
    };
    QStringList actual;
    // Starting at propertyOffset skips the properties inherited from QObject, so only the model's
    // own ten properties are listed.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        EXPECT_FALSE(property.isWritable()) << property.name();
        EXPECT_TRUE(property.isFinal()) << property.name();
        actual << QLatin1String(property.name()) + QLatin1Char(':') + QLatin1String(property.notifySignal().name());
    }
    EXPECT_EQ(actual, expected);
}

TEST(StateModelTest, ModelObjectOfAStatus)
{
    struct Case
    {
        const char *name;
        QJsonObject status;
        bool signedIn;
        bool signedOut;
        QString displayName;
        QString installationName;
        int nameRevision;
    };
    QJsonObject blankName = signedInStatus("1", "1", QStringLiteral(" \t "));
    QJsonObject noNameRevision = signedInStatus("1", "1");
    noNameRevision.remove(QStringLiteral("nameRevision"));
    QJsonObject notABool = signedOutStatus("1", "1");
    notABool.insert(QStringLiteral("signedIn"), QStringLiteral("false"));
    // The blank name of spaces and a tab falls back to a fixed display name. A missing
    // nameRevision reads as 0. A signedIn given as the string "false" leaves the model neither
    // signed in nor signed out.
    const Case cases[] = {
        {"signed in", signedInStatus("1", "1"), true, false, QStringLiteral("Ada"), QStringLiteral("Studio · Linux"), 2},
        {"blank name", blankName, true, false, QStringLiteral("Varnek Account"), QStringLiteral("Studio · Linux"), 2},
        {"no name revision", noNameRevision, true, false, QStringLiteral("Ada"), QStringLiteral("Studio · Linux"), 0},
        {"signed out hides the names", signedOutStatus("1", "1"), false, true, QString(), QString(), 0},
        {"signedIn that is no bool", notABool, false, false, QString(), QString(), 0},
        {"empty status", QJsonObject(), false, false, QString(), QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StateModel model;
        model.applyStatus(c.status, QString());
        EXPECT_EQ(model.signedIn(), c.signedIn);
        EXPECT_EQ(model.signedOut(), c.signedOut);
        EXPECT_EQ(model.displayName(), c.displayName);
        EXPECT_EQ(model.installationName(), c.installationName);
        EXPECT_EQ(model.nameRevision(), c.nameRevision);
        EXPECT_EQ(model.property("displayName").toString(), c.displayName);
        // modelObject must equal the static fromStatus applied to the same input, so both routes
        // build the same object.
        EXPECT_EQ(model.modelObject(), StateModel::fromStatus(c.status, QString()));
    }
}

TEST(StateModelTest, ContextFirstStateLastAndNothingForTheSameStatusTwice)
{
    AccountLogCapture capture;
    capture.start();
    StateModel model;
    SignalLog log(model);

    // On the first status, context is emitted first, then each changed property signal, then one
    // stateChanged. Its field list is alphabetical and says "name" where the property is
    // displayName.
    model.applyStatus(signedInStatus("3", "7"), QString());
    EXPECT_EQ(log.take(), (QStringList{
                              QStringLiteral("context"),
                              QStringLiteral("signedIn=true"),
                              QStringLiteral("displayName=Ada"),
                              QStringLiteral("installationName=Studio · Linux"),
                              QStringLiteral("state=generation,installationName,name,nameRevision,revision,signedIn"),
                          }));
    EXPECT_EQ(model.generation(), QStringLiteral("3"));
    EXPECT_EQ(model.revision(), QStringLiteral("7"));

    // The same status a second time changes nothing, so no signal is emitted.
    model.applyStatus(signedInStatus("3", "7"), QString());
    EXPECT_EQ(log.take(), QStringList());

    // A name revision alone is announced only in the list of changed fields.
    QJsonObject renamed = signedInStatus("3", "8");
    renamed.insert(QStringLiteral("nameRevision"), 3);
    model.applyStatus(renamed, QString());
    // Revision 7 to 8 emits context. nameRevision 2 to 3 has no signal of its own, so it appears
    // only in the state list.
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("context"), QStringLiteral("state=nameRevision,revision")}));

    // One changed event for each status that changed something, with its field count: six fields,
    // then two. The repeated status writes nothing.
    EXPECT_EQ(publicationEvents(capture), (QStringList{QStringLiteral("changed//6"), QStringLiteral("changed//2")}));
}

TEST(StateModelTest, AnOlderGenerationOrRevisionIsRejected)
{
    AccountLogCapture capture;
    capture.start();
    StateModel model;
    SignalLog log(model);

    model.applyStatus(signedInStatus("5", "4"), QString());
    log.take();
    const QJsonObject shown = model.modelObject();
    capture.clear();

    // Older by revision, then by generation: dropped without a change.
    model.applyStatus(signedOutStatus("5", "3"), QStringLiteral("late"));
    model.applyStatus(signedOutStatus("4", "9"), QStringLiteral("late"));
    EXPECT_EQ(log.take(), QStringList());
    EXPECT_EQ(model.modelObject(), shown);
    EXPECT_EQ(publicationEvents(capture),
        (QStringList{QStringLiteral("rejected/stale_context"), QStringLiteral("rejected/stale_context")}));

    // A context that does not parse skips the check and leaves the last accepted pair.
    QJsonObject unparsed = signedInStatus("5x", "1");
    model.applyStatus(unparsed, QString());
    EXPECT_EQ(model.generation(), QStringLiteral("5x"));
    // 5/3 is still older than the last parsed pair 5/4, so it is rejected and 5x stays.
    model.applyStatus(signedOutStatus("5", "3"), QString());
    EXPECT_EQ(model.generation(), QStringLiteral("5x"));
    // Taken even though its generation, -1, is below 5.
    model.applyStatus(signedInStatus("-1", "0"), QString());
    EXPECT_EQ(model.generation(), QStringLiteral("-1"));

    // A newer generation with a lower revision is taken.
    log.take();
    // Generation 6 is newer than 5, so a revision of 0 below 4 does not matter.
    model.applyStatus(signedOutStatus("6", "0"), QString());
    EXPECT_TRUE(model.signedOut());
    EXPECT_EQ(model.generation(), QStringLiteral("6"));
    EXPECT_EQ(log.take().first(), QStringLiteral("context"));
}

TEST(StateModelTest, AReadFailureClearsBothFlagsAndSignalsOnlyTheOneThatWasSet)
{
    struct Case
    {
        const char *name;
        QJsonObject before;
        QStringList emitted;
    };
    // In the signed-out case the names were already empty, so no name signals are emitted. In both
    // cases the state list also holds error, generation and revision.
    const Case cases[] = {
        {"signed in", signedInStatus("2", "2"),
            {QStringLiteral("context"), QStringLiteral("signedIn=false"), QStringLiteral("displayName="),
                QStringLiteral("installationName="), QStringLiteral("error=The keyring is locked."),
                QStringLiteral("state=error,generation,installationName,name,nameRevision,revision,signedIn")}},
        {"signed out", signedOutStatus("2", "2"),
            {QStringLiteral("context"), QStringLiteral("signedOut=false"),
                QStringLiteral("error=The keyring is locked."),
                QStringLiteral("state=error,generation,revision,signedOut")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StateModel model;
        model.applyStatus(c.before, QString());
        SignalLog log(model);
        // An empty status together with an error text stands for a failed read: both flags end
        // false, and only the flag that was true emits a signal.
        model.applyStatus(QJsonObject(), QStringLiteral("The keyring is locked."));
        EXPECT_FALSE(model.signedIn());
        EXPECT_FALSE(model.signedOut());
        EXPECT_EQ(model.error(), QStringLiteral("The keyring is locked."));
        EXPECT_EQ(log.take(), c.emitted);
    }
}

} // namespace
