#pragma once

// The discovery file current-editor.json, through which zentrel-mcp and zentrel-seerix find the
// running editor's loopback interface: its base URL and the per-start token, with the id of the
// server run that wrote it, the time and the process id. The editor writes it when its loopback
// server starts and removes it when the server stops, if it still carries that run's id; the
// last editor to start owns it.
//
// The file holds a token that edits presets and connects hubs, so it is private to the user: it
// is written with mode 0600, into a directory that gets 0700 when this code creates it, and it is
// replaced atomically (a new file renamed over the old), so a reader sees the old or the new
// record, never an empty or partial one. The state folder may be shared (ZENTREL_MCP_STATE_DIR):
// the record never goes through a link or another file planted in its place (the new file replaces
// the name itself), a folder that other users can change is refused unless it is sticky (as /tmp
// is), and in such a folder only this user's own file is replaced. The readers hold to the same
// rules, so a record another user put there is never taken for this user's editor.
//
// Plain functions over files; no locks. Any thread, though the editor writes and removes only on
// its GUI thread.

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

struct EditorDiscoveryRecord
{
    QString ownerId;   // the server run, a UUID text without braces
    QString authToken; // sent by callers in X-Zentrel-Auth
    QString baseUrl;   // "http://127.0.0.1:<port>"
    qint64 updatedAtMs = 0; // wall-clock time of writing, ms since the Unix epoch
    qint32 pid = 0;

    // ownerId, authToken and baseUrl are all non-empty; the time and pid play no part.
    bool isValid() const;

    bool operator==(const EditorDiscoveryRecord &other) const = default;
};

// The directory of the discovery file, created with its missing parents on every call (a failure
// is not reported here; the following open fails instead): ZENTREL_MCP_STATE_DIR when it is set
// and not empty, made absolute against the working directory and cleaned of "." and ".." parts
// (links are not resolved); otherwise "Varnek/Zentrel Editor/mcp" under the user's generic data
// folder ($XDG_DATA_HOME, else ~/.local/share), or under the program's own data folder when there
// is no generic one.
QString mcpStateDirectory();
// mcpStateDirectory() joined with "current-editor.json".
QString discoveryFilePath();

// {"authToken", "baseUrl", "ownerId", "pid" (a number), "updatedAtMs" (a string of decimal digits)}.
QJsonObject discoveryRecordToJson(const EditorDiscoveryRecord &record);
// Fills every field whatever the outcome (a missing member or one of another type reads as empty
// or 0; "updatedAtMs" only as a string of a signed decimal number, "pid" only as a whole number
// within 32 bits) and answers the record's validity. Other members are ignored.
bool discoveryRecordFromJson(const QJsonObject &object, EditorDiscoveryRecord *record);

// Writes the record as compact JSON (members in key order, no white space, no final newline).
// An invalid record is refused without touching anything; on any failure an earlier file stays
// as it was, and `error` (when given) says why for the diagnostics.
bool writeDiscoveryFile(const EditorDiscoveryRecord &record, QString *error = nullptr);
// A record is a few hundred bytes; a file larger than this is not read.
inline constexpr qint64 kMaxDiscoveryFileBytes = 64 * 1024;

// False when the file is missing, unreadable, not a JSON object or not a valid record, and when
// it is no regular file (or a link to one) or larger than kMaxDiscoveryFileBytes: such a file
// counts as no editor, and a named pipe put in its place does not hold the reader.
// Also false when another user may have written the record, which would send the token and the
// AI's edits to whatever that user's record names: the folder is one writeDiscoveryFile refuses,
// or the name, or the file it leads to, is not this user's own, or the file can be written by
// others. Then `refusal` (when given) says so for the diagnostics, naming the folder or the file;
// in every other case it is left empty.
bool readDiscoveryFile(EditorDiscoveryRecord *record, QString *refusal = nullptr);
// Writes "<program>: <refusal>" as one line to standard error, once while the same refusal lasts:
// the readers look at the file before every call. An empty refusal (the file was read, or there was
// none) ends the current one, so that it is reported again should it come back. Any thread.
void reportDiscoveryRefusal(const char *program, const QString &refusal);
// Deletes the file only when it is this user's own regular file holding a valid record with exactly
// this ownerId, and then answers whether the deletion succeeded; any other case (no file, a link,
// a named pipe or another user's file in its place, an unreadable or invalid one, another run's
// record) leaves everything alone and answers true.
bool removeDiscoveryFileIfOwned(const QString &ownerId);

// True only for exactly "http://127.0.0.1:<port>", the port in decimal without leading zeros and
// from 1 to 65535, with nothing before or after (no user, path, query or fragment). The readers
// check an advertised base URL with it before they send the token anywhere.
bool isLoopbackBaseUrl(const QString &text);
// The port of such a base URL; 0 for any other text.
int loopbackPort(const QString &text);
