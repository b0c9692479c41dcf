#include "app/resourcechangelog.h"

#include <QSet>

#include <algorithm>

const QStringList &ResourceChangeLog::documentResourceUris()
{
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
    return m_sequence;
}

QStringList ResourceChangeLog::changedSince(qint64 sinceSeq) const
{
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
