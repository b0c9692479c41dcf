/*
 * Numbers each change notice and keeps the newest kKeptNotices in a deque. It tracks the newest
 * dropped number and every uri ever named. changedSince answers from the kept entries, or with the
 * full named list once a wanted notice has been dropped.
 */
#include "app/resourcechangelog.h"

#include <QSet>

#include <algorithm>

const QStringList &ResourceChangeLog::documentResourceUris()
{
    // The list is built once; statusUri depends on the status uri staying first.
    static const QStringList uris = {
        QStringLiteral("zentrel-mcp://status"),
        QStringLiteral("zentrel-mcp://document-snapshot"),
        QStringLiteral("zentrel-mcp://document-snapshot-with-port-options"),
        QStringLiteral("zentrel-mcp://current-preset"),
        QStringLiteral("zentrel-mcp://port-names"),
    };
    return uris;
}

const QString &ResourceChangeLog::statusUri()
{
    return documentResourceUris().first();
}

qint64 ResourceChangeLog::post(const QString &uri)
{
    ++m_sequence;
    m_entries.push_back(ResourceChange{m_sequence, uri});
    // The window posts a handful of fixed uris, so this list stays as short.
    if (!m_named.contains(uri))
        m_named.push_back(uri);
    // On the 4097th post, notice 1 is dropped and m_droppedThrough becomes 1.
    while (m_entries.size() > size_t(kKeptNotices)) {
        m_droppedThrough = m_entries.front().seq;
        m_entries.pop_front();
    }
    return m_sequence;
}

QStringList ResourceChangeLog::changedSince(qint64 sinceSeq) const
{
    // With m_droppedThrough at 1, a sinceSeq of 0 needs the lost notice 1 and gets every named
    // uri, while a sinceSeq of 1 searches the kept entries.
    if (sinceSeq < m_droppedThrough)
        return m_named;
    // The log is in sequence order: start at the first entry after sinceSeq.
    const auto first = std::upper_bound(m_entries.begin(), m_entries.end(), sinceSeq,
                                        [](qint64 seq, const ResourceChange &entry) { return seq < entry.seq; });
    QStringList uris;
    QSet<QString> seen;
    for (auto it = first; it != m_entries.end(); ++it) {
        if (seen.contains(it->uri))
            continue;
        seen.insert(it->uri);
        uris.push_back(it->uri);
    }
    return uris;
}
