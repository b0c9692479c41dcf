#pragma once

// Binding values to the account database's statements and reading blobs back: every value goes
// through a parameter, never into the statement's text. Texts are bound as UTF-8 (an empty text as
// '', never NULL), blobs as their bytes (an empty one as X'').

#include "catalog/sqlitehelpers.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace ztaccount {

inline bool bindSqlText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return sqlite3_bind_text(statement, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

inline bool bindSqlBlob(sqlite3_stmt *statement, int index, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return sqlite3_bind_zeroblob(statement, index, 0) == SQLITE_OK;
    return sqlite3_bind_blob(statement, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

inline bool bindSqlInt64(sqlite3_stmt *statement, int index, qint64 value)
{
    return sqlite3_bind_int64(statement, index, value) == SQLITE_OK;
}

// The column's bytes as stored (a text column's UTF-8); empty for NULL.
inline QByteArray sqliteColumnBlob(sqlite3_stmt *statement, int column)
{
    const void *bytes = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    if (!bytes || size <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char *>(bytes), size);
}

// Steps a statement that returns no rows; true when it finished.
inline bool runSqlStatement(SqliteStatement &statement)
{
    return statement.isPrepared() && statement.step() == SQLITE_DONE;
}

} // namespace ztaccount
