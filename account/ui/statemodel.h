#pragma once

// The account as the GUI thread shows it: the last account status in a normalised form, read
// through properties, each change announced by a signal. The account menu owns it (its parent) and
// feeds it after every account command; it never reads storage or the network itself. A status
// older (by generation and revision) than one already shown is dropped, since statuses come from
// worker threads and may arrive out of order. Object name "zentrelAccountState". GUI thread only.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ztaccount {

class StateModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged FINAL)
    Q_PROPERTY(bool signedOut READ signedOut NOTIFY signedOutChanged FINAL)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged FINAL)
    Q_PROPERTY(QString installationName READ installationName NOTIFY installationNameChanged FINAL)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)
    Q_PROPERTY(bool signInPending READ signInPending NOTIFY signInPendingChanged FINAL)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged FINAL)
    Q_PROPERTY(bool serverLogoutPending READ serverLogoutPending NOTIFY serverLogoutPendingChanged FINAL)
    Q_PROPERTY(QString generation READ generation NOTIFY contextChanged FINAL)
    Q_PROPERTY(QString revision READ revision NOTIFY contextChanged FINAL)

public:
    explicit StateModel(QObject *parent = nullptr);

    // The normalised model object of a status object and an error text: signedIn, signedOut (true
    // only for an explicit "signedIn": false), error, generation, revision, signInPending, signingIn,
    // serverLogoutPending, and while signed in name ("Varnek Account" when blank),
    // installationName and nameRevision (empty or 0 otherwise).
    static QJsonObject fromStatus(const QJsonObject &status, const QString &error);

    // The one mutator: takes a status (and the error of reading it) unless it is older than the
    // last one taken, then emits contextChanged, the changed properties' signals and stateChanged.
    void applyStatus(const QJsonObject &status, const QString &error);

    bool signedIn() const;
    bool signedOut() const;
    QString displayName() const;
    QString installationName() const;
    QString error() const;
    bool signInPending() const;
    bool signingIn() const;
    bool serverLogoutPending() const;
    QString generation() const;
    QString revision() const;
    int nameRevision() const;

    // The whole model object, keys in alphabetical order.
    QJsonObject modelObject() const { return m_model; }

signals:
    void signedInChanged(bool signedIn);
    void signedOutChanged(bool signedOut);
    void displayNameChanged(const QString &name);
    void installationNameChanged(const QString &name);
    void errorChanged(const QString &error);
    void signInPendingChanged(bool pending);
    void signingInChanged(bool pending);
    void serverLogoutPendingChanged(bool pending);
    void contextChanged();
    // Every changed key of the model object, in key order (nameRevision shows only here).
    void stateChanged(const QStringList &fields);

private:
    QJsonObject m_model;
    qint64 m_lastGeneration = -1;
    qint64 m_lastRevision = -1;
};

} // namespace ztaccount
