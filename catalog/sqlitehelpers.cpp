/*
 * Wraps the SQLite C calls the catalog readers use: openReadOnlyDatabase gives a hardened
 * read-only connection, SqliteStatement prepares one statement on it and finalises it with itself,
 * and sqliteColumnText turns a stepped row's column into a QString.
 */
#include "catalog/sqlitehelpers.h"

#include <QByteArray>

QString sqliteColumnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text)
        return {};
    // The length comes from sqlite3_column_bytes, called after sqlite3_column_text so that it
    // counts the UTF-8 bytes.
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

sqlite3 *openReadOnlyDatabase(const QString &path)
{
    const QByteArray encoded = path.toUtf8();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(encoded.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db); // a half-open handle, or null
        return nullptr;
    }
    // Each setting writes its resulting state into applied, so the check compares that with the
    // requested value instead of trusting SQLITE_OK alone.
    int applied = 1;
    const bool hardened =
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &applied) == SQLITE_OK && applied == 1 &&
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &applied) == SQLITE_OK && applied == 0 &&
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &applied) == SQLITE_OK && applied == 0;
    if (!hardened) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

int SqliteStatement::step()
{
    return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE;
}
