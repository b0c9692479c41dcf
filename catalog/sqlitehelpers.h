#pragma once

// Small helpers over the SQLite C interface shared by the code that reads downloaded or local
// databases: one owned statement, the text of a column, and the read-only, defensive opening of a
// file that came from outside. A connection and its statements belong to one thread at a time.

#include <QString>

#include <sqlite3.h>

// The column's text decoded as UTF-8; an empty text for NULL. Never fails.
QString sqliteColumnText(sqlite3_stmt *statement, int column);

// Opens `path` read-only without SQLite's own mutex and hardens the connection against a crafted
// file: defensive mode on, schema-defined views and triggers may call only innocuous functions,
// extension loading off. Null when the file cannot be opened or the settings cannot be applied.
sqlite3 *openReadOnlyDatabase(const QString &path);

// One prepared statement, finalised with the object.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isPrepared() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();

private:
    sqlite3_stmt *m_statement = nullptr;
};
