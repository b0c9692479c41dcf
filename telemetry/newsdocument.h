#pragma once

// The news document: one signed JSON text published by the maker with the changelog of the editor
// and the firmware, the latest releases with their downloads, and an optional time-limited message
// to every user. The editor gets it from the update check, from the copy stored after the last
// check, and built in.
//
// Layout, by byte position (n = the length):
//   0..14    {"signature": "          (not checked)
//   15..359  the signature: 344 base64 characters of 256 bytes and the closing quote
//   360..361 ", "
//   362..n-2 the other members and the closing brace
//   n-1      one byte outside the signature (a NUL in the built-in copy, a line feed in a file)
// The signed message is byte 0 followed by bytes 362..n-2: the document as it was before the
// signature member went in, without its last byte. scripts/sign-news makes such a document.
//
// Accepted documents are signed for the news key (newsPublicKey(), or the key a caller passes),
// parse as JSON objects, optionally pass the schema "zt-news-1.json" (newsSchemaText()), and have
// no "version" other than the integer 1. Readers take only members of the expected types, so they
// are safe on unvalidated documents. Pure functions; any thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <rapidjson/document.h>

#include <array>
#include <cstddef>

class SignatureVerifier;

struct NewsDownload
{
    QString url;
    QString sha256;
};

struct NewsRelease
{
    QString version;
    bool important = false;
};

// The latest releases of a news document.
struct NewsLatest
{
    enum Download { EditorWindows, EditorMacOs, EditorLinuxX64, EditorLinuxArm, Firmware, DownloadCount };

    quint32 wversion = 0; // the document's revision; 0 when it has none
    NewsRelease editor;
    NewsRelease firmware;
    std::array<NewsDownload, DownloadCount> downloads; // editor per platform, then the firmware
};

// The platform names of the editor's downloads in "latest.editor.platforms", in the order of
// NewsLatest::Download.
inline constexpr const char *kNewsPlatformNames[] = {"Windows", "macOS", "Linux x64", "Linux ARM"};

// The document's message to every user.
struct NewsMessage
{
    int version = -1; // -1: no message
    QDateTime start;
    QDateTime end;
    QString title;
    QString contents;

    // A message with a version above 0 and contents, shown from start to end, both inclusive.
    bool isActive() const;
    bool isActive(const QDateTime &now) const;
};

// The shortest document whose signature is checked.
inline constexpr size_t kNewsMinimumLength = 365;

// The copy built into the program, ending in a NUL, signed for newsPublicKey().
QByteArray builtInNewsDocument();
// The key that news documents are signed for: 2048-bit RSA, PKCS#1 RSAPublicKey DER, 270 bytes.
QByteArray newsPublicKey();
// The JSON schema (draft 04) that validated documents pass.
const char *newsSchemaText();

// The document, or a null document (no parse error, not an object) for every rejection: shorter
// than kNewsMinimumLength, a signature that does not verify, not a JSON object, against the schema
// (when `validate` is set), or a "version" other than 1. All `length` bytes are read; a NUL ends the
// JSON text. Without a key argument, newsPublicKey(); without a verifier, a fresh one.
rapidjson::Document parseNewsDocument(const char *bytes, size_t length, bool validate);
rapidjson::Document parseNewsDocument(const char *bytes, size_t length, bool validate, const QByteArray &publicKey);
rapidjson::Document parseNewsDocument(const char *bytes, size_t length, bool validate, const QByteArray &publicKey,
                                      SignatureVerifier &verifier);
// What callers test of parseNewsDocument's result.
bool isNewsDocument(const rapidjson::Value &document);

// The "latest" part and "wversion"; members that are missing or of another type stay empty (an
// "important" only when it is the boolean true).
NewsLatest readNewsLatest(const rapidjson::Value &document);
// Fills `message` from the document's "message" and returns whether it is active (at `now`, or at
// the current time). Without a message, with a version below 1 or a start or end that does not
// read as an ISO 8601 date-time, the record is reset (version -1) and the result is false.
bool readNewsMessage(NewsMessage &message, const rapidjson::Value &document);
bool readNewsMessage(NewsMessage &message, const rapidjson::Value &document, const QDateTime &now);
// "url" and "sha256" of one download entry; empty when missing.
NewsDownload readPlatformDownload(const rapidjson::Value &value);
