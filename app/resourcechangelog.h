#pragma once

// The numbered notices the window posts when a resource of the loopback interface changed: every
// notice gets the next sequence number (the first is 1). The log keeps the newest kKeptNotices of
// them, in order, so a client that read up to some number can ask what changed since; a client
// whose number lies before what is kept hears that every resource the log has named changed. The
// loopback interface reads the log on the GUI thread. GUI thread only.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <deque>

struct ResourceChange
{
    qint64 seq = 0;
    QString uri;

    bool operator==(const ResourceChange &other) const = default;
};

class ResourceChangeLog
{
public:
    // How many notices the log keeps (an edit posts ten; the server keeps as many).
    static constexpr int kKeptNotices = 4096;

    // The resources that change with the document or the hub's state, in the order they are
    // posted.
    static const QStringList &documentResourceUris();
    // The editor's status, the first of them.
    static const QString &statusUri();

    // Appends the uri under the next sequence number and answers that number; the oldest notice
    // goes once more than kKeptNotices are kept.
    qint64 post(const QString &uri);

    // The last sequence number handed out; 0 before the first notice.
    qint64 latestSequence() const { return m_sequence; }
    const std::deque<ResourceChange> &entries() const { return m_entries; }
    // The uris of the entries after sinceSeq, each once at its first such entry, in log order; when
    // a notice after sinceSeq is no longer kept, every uri the log has named, in the order of their
    // first notice.
    QStringList changedSince(qint64 sinceSeq) const;

private:
    qint64 m_sequence = 0;
    std::deque<ResourceChange> m_entries;
    qint64 m_droppedThrough = 0; // the newest notice no longer kept; 0 while all are
    QStringList m_named;         // every uri posted, once, in the order of its first notice
};
