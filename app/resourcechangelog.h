#pragma once

// The numbered notices the window posts when a resource of the loopback interface changed: every
// notice gets the next sequence number (the first is 1) and is kept, in order, for the window's
// whole lifetime, so a client that read up to some number can ask what changed since. The
// loopback interface reads the log on the GUI thread. GUI thread only.

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

struct ResourceChange
{
    qint64 seq = 0;
    QString uri;

    bool operator==(const ResourceChange &other) const = default;
};

class ResourceChangeLog
{
public:
    // The resources that change with the document or the hub's state, in the order they are
    // posted.
    static const QStringList &documentResourceUris();
    // The editor's status, the first of them.
    static const QString &statusUri();

    // Appends the uri under the next sequence number and answers that number.
    qint64 post(const QString &uri);

    // The last sequence number handed out; 0 before the first notice.
    qint64 latestSequence() const { return m_sequence; }
    const QVector<ResourceChange> &entries() const { return m_entries; }
    // The uris of the entries after sinceSeq, each once at its first such entry, in log order.
    QStringList changedSince(qint64 sinceSeq) const;

private:
    qint64 m_sequence = 0;
    QVector<ResourceChange> m_entries;
};
