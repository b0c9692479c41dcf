/*
 * Turns the account status, a JSON object from the account operations, plus an error text into a
 * flat model with a fixed set of keys, and publishes changes as signals. fromStatus normalises the
 * input so that every model has the same keys; applyStatus rejects a status whose generation and
 * revision are older than the last accepted ones, then compares the new model with the current one
 * key by key. It emits contextChanged first, then one signal per changed field, then stateChanged
 * with the list of changed keys. The getters read the stored model.
 */
#include "account/ui/statemodel.h"

#include "account/accountlog.h"

#include <QJsonValue>

namespace ztaccount {

namespace {

const QString kSignedIn = QStringLiteral("signedIn");
const QString kSignedOut = QStringLiteral("signedOut");
const QString kError = QStringLiteral("error");
const QString kGeneration = QStringLiteral("generation");
const QString kRevision = QStringLiteral("revision");
const QString kSignInPending = QStringLiteral("signInPending");
const QString kSigningIn = QStringLiteral("signingIn");
const QString kServerLogoutPending = QStringLiteral("serverLogoutPending");
const QString kName = QStringLiteral("name");
const QString kInstallationName = QStringLiteral("installationName");
const QString kNameRevision = QStringLiteral("nameRevision");

// A signed decimal 64-bit number: an optional minus sign and digits only, nothing around them.
bool parseDecimal(const QString &text, qint64 *value)
{
    // "-" and "" fail here, and "+5", " 5" or "5x" fail the digit loop, so only plain decimals
    // pass; a number past the 64-bit range fails through toLongLong's ok flag.
    int start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == start)
        return false;
    for (int i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *value = text.toLongLong(&ok, 10);
    return ok;
}

} // namespace

// The model starts from an empty status, so it already has every key; until a status arrives it
// reads as neither signed in nor signed out.
StateModel::StateModel(QObject *parent) : QObject(parent), m_model(fromStatus(QJsonObject(), QString()))
{
    setObjectName(QStringLiteral("zentrelAccountState"));
}

QJsonObject StateModel::fromStatus(const QJsonObject &status, const QString &error)
{
    const QJsonValue signedInValue = status.value(kSignedIn);
    const bool signedIn = signedInValue.toBool(false);
    QJsonObject model;
    model.insert(kSignedIn, signedIn);
    // Signed out only when the status says false outright; a missing or non-boolean "signedIn"
    // leaves both flags false, as an unknown state.
    model.insert(kSignedOut, signedInValue.isBool() && !signedInValue.toBool());
    model.insert(kError, error);
    model.insert(kGeneration, status.value(kGeneration).toString());
    model.insert(kRevision, status.value(kRevision).toString());
    model.insert(kSignInPending, status.value(kSignInPending).toBool(false));
    model.insert(kSigningIn, status.value(kSigningIn).toBool(false));
    model.insert(kServerLogoutPending, status.value(kServerLogoutPending).toBool(false));
    QString name;
    QString installationName;
    int nameRevision = 0;
    // Identity fields stay empty, and the name revision 0, unless signed in, so signing out clears
    // them and they show up as changed.
    if (signedIn) {
        name = status.value(kName).toString();
        if (name.trimmed().isEmpty())
            name = QStringLiteral("Varnek Account");
        installationName = status.value(kInstallationName).toString();
        nameRevision = status.value(kNameRevision).toInt(0);
    }
    model.insert(kName, name);
    model.insert(kInstallationName, installationName);
    model.insert(kNameRevision, nameRevision);
    return model;
}

void StateModel::applyStatus(const QJsonObject &status, const QString &error)
{
    const QJsonObject next = fromStatus(status, error);

    qint64 generation = 0;
    qint64 revision = 0;
    // The staleness check applies only when both values parse as non-negative decimals; otherwise
    // the status is compared and published without moving the last accepted pair.
    if (parseDecimal(next.value(kGeneration).toString(), &generation)
        && parseDecimal(next.value(kRevision).toString(), &revision) && generation >= 0 && revision >= 0) {
        // Example: after generation 3 revision 5, generation 3 revision 4 is rejected, while
        // generation 3 revision 5 again or generation 4 revision 0 is accepted.
        if (generation < m_lastGeneration || (generation == m_lastGeneration && revision < m_lastRevision)) {
            logEvent(LogArea::Publication, LogPhase::Rejected, LogReason::StaleContext);
            return;
        }
        m_lastGeneration = generation;
        m_lastRevision = revision;
    }

    QStringList changed;
    // Both models come from fromStatus and have the same keys, so walking the new model's keys
    // covers every field.
    for (auto it = next.constBegin(); it != next.constEnd(); ++it) {
        if (m_model.value(it.key()) != it.value())
            changed.append(it.key());
    }
    // An identical status emits nothing, not even stateChanged.
    if (changed.isEmpty())
        return;
    m_model = next;
    LogFields fields;
    fields.count = changed.size();
    logEvent(LogArea::Publication, LogPhase::Changed, LogReason::None, fields);

    // The context signal goes first, so listeners reading the field signals see the new generation
    // and revision already in place.
    if (changed.contains(kGeneration) || changed.contains(kRevision))
        emit contextChanged();
    if (changed.contains(kSignedIn))
        emit signedInChanged(signedIn());
    if (changed.contains(kSignedOut))
        emit signedOutChanged(signedOut());
    if (changed.contains(kName))
        emit displayNameChanged(displayName());
    if (changed.contains(kInstallationName))
        emit installationNameChanged(installationName());
    if (changed.contains(kError))
        emit errorChanged(this->error());
    if (changed.contains(kSignInPending))
        emit signInPendingChanged(signInPending());
    if (changed.contains(kSigningIn))
        emit signingInChanged(signingIn());
    if (changed.contains(kServerLogoutPending))
        emit serverLogoutPendingChanged(serverLogoutPending());
    // A change of nameRevision alone has no field signal; it reaches listeners only through this
    // list.
    emit stateChanged(changed);
}

bool StateModel::signedIn() const
{
    return m_model.value(kSignedIn).toBool();
}

bool StateModel::signedOut() const
{
    return m_model.value(kSignedOut).toBool();
}

QString StateModel::displayName() const
{
    return m_model.value(kName).toString();
}

QString StateModel::installationName() const
{
    return m_model.value(kInstallationName).toString();
}

QString StateModel::error() const
{
    return m_model.value(kError).toString();
}

bool StateModel::signInPending() const
{
    return m_model.value(kSignInPending).toBool();
}

bool StateModel::signingIn() const
{
    return m_model.value(kSigningIn).toBool();
}

bool StateModel::serverLogoutPending() const
{
    return m_model.value(kServerLogoutPending).toBool();
}

QString StateModel::generation() const
{
    return m_model.value(kGeneration).toString();
}

QString StateModel::revision() const
{
    return m_model.value(kRevision).toString();
}

int StateModel::nameRevision() const
{
    return m_model.value(kNameRevision).toInt();
}

} // namespace ztaccount
