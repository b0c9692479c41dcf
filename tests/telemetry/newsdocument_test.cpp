// The news document: which bytes the signature covers, the verification (RSA-PSS with SHA-256,
// its salt lengths, foreign keys and paddings), the version and schema checks, and the readers of
// the latest releases and the message. Documents are signed with a key pair made at test time;
// the shipped key only checks the built-in copy.

#include "telemetry/newsdocument.h"
#include "telemetry/signatureverifier.h"

#include "news/newssigner.h"

#include "zentrelversion.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace {

using zttest::NewsSigningKey;
using zttest::processNewsKey;

// The public half of the key pair made at test time; every document from signedDocument verifies
// against it, not against the shipped key.
QByteArray testKey()
{
    return QByteArray::fromStdString(processNewsKey().publicKey());
}

// All four editor platforms, each with its own url and checksum, in the order the download readers
// are checked in TheLatestReleasesAreReadAsTheyStand.
const char *const kPlatforms = R"("platforms": {"Windows": {"url": "https://dl.example/w.exe", "sha256": "aa"},
    "macOS": {"url": "https://dl.example/m.dmg", "sha256": "bb"},
    "Linux x64": {"url": "https://dl.example/x.tgz", "sha256": "cc"},
    "Linux ARM": {"url": "https://dl.example/a.tgz", "sha256": "dd"}})";

// An unsigned document: `members` stand after "version" and before "entries" and "latest".
std::string unsignedDocument(const std::string &members = "", const std::string &latest = "")
{
    // By default "latest" holds an important editor release with all platforms and an unimportant
    // firmware release; a non-empty latest argument replaces both.
    const std::string releases =
        latest.empty() ? std::string(R"("editor": {"version": "1.18.0", "important": true, )") + kPlatforms +
                             R"(}, "firmware": {"version": "1.16.9", "important": false, "url": "https://dl.example/fw.vfw", "sha256": "ee"})"
                       : latest;
    // Assembled as {"version": 1, then members, then one dated entry, then "latest"; members must
    // end in ", " themselves, since nothing is put between them and "entries".
    return std::string(R"({"version": 1, )") + members +
           R"("entries": {"2025.03.14": {"messages": [{"text": "New", "tags": [{"name": "editor", "version": "1.18.0"}]}]}}, "latest": {)" +
           releases + "}}";
}

// lastByte is the byte written after the closing brace; the signature does not cover it, and the
// cases below set it to a NUL, a blank or a letter.
std::string signedDocument(const std::string &unsignedText, char lastByte = '\n')
{
    return processNewsKey().signDocument(unsignedText, lastByte);
}

// The key defaults to the test key, so a document signed for the shipped key fails here unless a
// key is given.
rapidjson::Document parse(const std::string &text, bool validate, const QByteArray &key = testKey())
{
    return parseNewsDocument(text.data(), text.size(), validate, key);
}

// Counts the verifier's calls and keeps its verdict.
class RecordingVerifier : public SignatureVerifier
{
public:
    // Counts each init and forwards it unchanged, so a test can tell whether parsing reached the
    // cryptography at all.
    bool init(const unsigned char *key, size_t length) override
    {
        ++inits;
        return SignatureVerifier::init(key, length);
    }
    // Keeps the result of the latest verify; it stays false when verify never runs.
    bool verify(const unsigned char *signature, size_t length) override
    {
        verdict = SignatureVerifier::verify(signature, length);
        return verdict;
    }
    int inits = 0;
    bool verdict = false;
};

TEST(NewsDocument, TheBuiltInCopyIsSignedForTheShippedKey)
{
    ASSERT_TRUE(processNewsKey().isValid());
    const QByteArray document = builtInNewsDocument();
    ASSERT_GE(size_t(document.size()), kNewsMinimumLength);
    // The built-in copy ends in a NUL, which is its last byte and lies outside the signed bytes,
    // so the comparison below leaves it out.
    EXPECT_EQ(document.back(), '\0');
    EXPECT_EQ(newsPublicKey().size(), 270);
    for (bool validate : {false, true}) {
        SCOPED_TRACE(validate);
        // Without a key argument the parser checks against its default key; the copy must pass
        // both with and without schema validation.
        const rapidjson::Document parsed = parseNewsDocument(document.constData(), size_t(document.size()), validate);
        ASSERT_TRUE(isNewsDocument(parsed));
        const NewsLatest latest = readNewsLatest(parsed);
        // Ties the built-in copy to this build, so it has to be re-signed whenever the application
        // version changes.
        EXPECT_EQ(latest.editor.version, QLatin1String(kApplicationVersion)) << "the built-in copy names this release";
        EXPECT_GE(latest.wversion, 1u);
    }
    EXPECT_FALSE(isNewsDocument(parseNewsDocument(document.constData(), size_t(document.size()), true, testKey())))
        << "signed for the shipped key only";

    // The signed copy is the unsigned source with the signature put in.
    QFile source(QStringLiteral(ZT_NEWS_SOURCE_DIR "/builtin-news.unsigned.json"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray original = source.readAll();
    if (original.endsWith('\n'))
        original.chop(1);
    // Byte 0 is the '{' and bytes 362 up to but not including the last byte are the source's
    // members; bytes 1 to 361 are the inserted "signature": "…", member. The source's trailing
    // newline was chopped above.
    EXPECT_EQ(document.left(1) + document.mid(362, document.size() - 363), original);
}

TEST(NewsDocument, TextsShorterThan365BytesAreRejectedBeforeAnyCryptography)
{
    // Lengths 0, 1 and 364 never reach the verifier's init; at 365 init runs once, yet the text of
    // 'x's still fails. No case reports a parse error, since rejection comes before or apart from
    // JSON parsing.
    for (size_t length : {size_t(0), size_t(1), size_t(364), size_t(365)}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'x');
        RecordingVerifier verifier;
        const QByteArray key = testKey();
        const rapidjson::Document parsed = parseNewsDocument(text.data(), text.size(), false, key, verifier);
        EXPECT_FALSE(isNewsDocument(parsed));
        EXPECT_FALSE(parsed.HasParseError());
        EXPECT_EQ(verifier.inits, length >= 365 ? 1 : 0);
    }
    RecordingVerifier verifier;
    // A null pointer is rejected before init even when its length would be long enough.
    EXPECT_FALSE(isNewsDocument(parseNewsDocument(nullptr, 500, false, testKey(), verifier)));
    EXPECT_EQ(verifier.inits, 0);
}

TEST(NewsDocument, TheSignatureCoversByteZeroAndTheMembersButNotTheLastByte)
{
    const std::string document = signedDocument(unsignedDocument());
    // The layout: bytes 0 to 14 hold {"signature": ", bytes 15 to 358 the signature text, 359 to
    // 361 the ", " after it, and the members start at 362. A 256-byte signature is 86 base64
    // groups of four characters, 344 in all, ending in "==" since 256 = 85 * 3 + 1.
    ASSERT_EQ(document.substr(0, 15), "{\"signature\": \"");
    ASSERT_EQ(document.substr(359, 3), "\", ");
    const size_t last = document.size() - 1;
    struct Case
    {
        const char *name;
        size_t index;
        char replacement;
        bool signatureHolds;
        bool accepted; // as a document, unvalidated
    };
    // A change at byte 0 or anywhere from 362 to the second-to-last byte breaks the signature.
    // Changes at bytes 1 to 361 or the last byte leave it holding, and acceptance then depends on
    // the JSON alone: a tab at 361, an 'S' inside the member name, or a NUL or blank at the end
    // still parse, while a swapped quote or a trailing letter do not.
    const Case cases[] = {
        {"byte 0", 0, '[', false, false},
        {"byte 362, the first member", 362, '\'', false, false},
        {"byte 363", 363, 'V', false, false},
        {"the second-to-last byte", last - 1, ' ', false, false},
        {"byte 1, the member name's quote", 1, '\'', true, false},
        {"byte 5, inside the member name", 5, 'S', true, true},
        {"byte 14, the signature's opening quote", 14, ' ', true, false},
        {"byte 359, the closing quote", 359, '=', true, false},
        {"byte 360, the comma", 360, ' ', true, false},
        {"byte 361, the blank", 361, '\t', true, true},
        {"the last byte as a NUL", last, '\0', true, true},
        {"the last byte as a blank", last, ' ', true, true},
        {"the last byte as a letter", last, 'x', true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = document;
        changed[c.index] = c.replacement;
        RecordingVerifier verifier;
        const QByteArray key = testKey();
        const rapidjson::Document parsed = parseNewsDocument(changed.data(), changed.size(), false, key, verifier);
        // Every case is long enough, so init runs exactly once in each.
        EXPECT_EQ(verifier.inits, 1);
        EXPECT_EQ(verifier.verdict, c.signatureHolds);
        EXPECT_EQ(isNewsDocument(parsed), c.accepted);
    }
}

TEST(NewsDocument, TheSignatureTextSkipsCharactersOutsideTheAlphabet)
{
    std::string document = signedDocument(unsignedDocument());
    // Bytes 357 and 358 are the base64 padding; blanks there are skipped and the text still
    // decodes to the same 256 bytes.
    ASSERT_EQ(document.substr(357, 2), "==");
    document.replace(357, 2, "  ");
    EXPECT_TRUE(isNewsDocument(parse(document, true)));
    // A '*' is skipped as well, leaving 343 characters whose decoded bytes no longer form the
    // signature.
    document[100] = '*'; // one base64 character less: the signature no longer decodes to its bytes
    EXPECT_FALSE(isNewsDocument(parse(document, true)));
}

TEST(NewsDocument, OnlyRsaPssWithSha256ForTheKeyVerifies)
{
    const NewsSigningKey &key = processNewsKey();
    const std::string text = unsignedDocument();
    // Static, so the second key pair is made only once; it is not the pair behind testKey.
    static const NewsSigningKey other;
    ASSERT_TRUE(other.isValid());
    struct Case
    {
        const char *name;
        std::string document;
        QByteArray key;
        bool accepted;
    };
    // Both PSS salt lengths must verify, so the verifier does not fix one salt length. PKCS#1
    // v1.5, another key's signature, and an empty, unreadable or cut key must all fail.
    const Case cases[] = {
        {"32-byte salt", key.signDocument(text, '\n', NewsSigningKey::Padding::PssDigestSalt), testKey(), true},
        {"longest salt", key.signDocument(text, '\n', NewsSigningKey::Padding::PssMaxSalt), testKey(), true},
        {"PKCS#1 v1.5", key.signDocument(text, '\n', NewsSigningKey::Padding::Pkcs1), testKey(), false},
        {"another key's signature", other.signDocument(text), testKey(), false},
        {"no key", key.signDocument(text), QByteArray(), false},
        {"a key that does not read", key.signDocument(text), QByteArray(270, '\x30'), false},
        {"a cut key", key.signDocument(text), testKey().left(200), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNewsDocument(parse(c.document, false, c.key)), c.accepted);
    }
}

TEST(NewsDocument, TheFormatVersionMustBeOne)
{
    // rest is the document without its {"version": 1,  head, so each case can put another version
    // member, or none, in front.
    const std::string rest = unsignedDocument().substr(std::string(R"({"version": 1, )").size());
    struct Case
    {
        const char *name;
        std::string unsignedText;
        bool unvalidated;
        bool validated;
    };
    // Without validation a version member that is present must be the integer 1 but may be left
    // out; with validation it is required. 1.0 and "1" fail in both modes.
    const Case cases[] = {
        {"version 1", unsignedDocument(), true, true},
        {"version 2", R"({"version": 2, )" + rest, false, false},
        {"version as text", R"({"version": "1", )" + rest, false, false},
        {"version 1.0", R"({"version": 1.0, )" + rest, false, false},
        {"no version", "{" + rest, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = signedDocument(c.unsignedText);
        EXPECT_EQ(isNewsDocument(parse(document, false)), c.unvalidated);
        EXPECT_EQ(isNewsDocument(parse(document, true)), c.validated);
    }
}

TEST(NewsDocument, TheSchemaChecksValidatedCopies)
{
    const std::string firmwareOnly =
        R"("firmware": {"version": "1.16.9", "important": true, "url": "https://dl.example/fw.vfw", "sha256": "ee"})";
    // The releases of the complete document and the closing braces, after a document's own entries.
    const std::string complete = unsignedDocument();
    // Adding 11 skips "latest": { itself, so the remainder holds the releases and the two closing
    // braces, ready to follow a case's own entries.
    const std::string releasesAndEnd = complete.substr(complete.find("\"latest\": {") + 11);
    const std::string entries = R"("entries": {"2025.03.14": {"messages": [{"text": "New", "tags": [{"name": "editor", "version": "1.18.0"}]}]}})";
    struct Case
    {
        const char *name;
        std::string unsignedText;
        bool validated;
    };
    // wversion must lie between 1 and 4294967295 (2^32 - 1), so 0 and 2^32 fail. Entry names use
    // dots, and tags may only name known components, so "bootloader" fails. The editor needs all
    // four platforms, a message needs "contents", and "latest" is required.
    const Case cases[] = {
        {"complete", unsignedDocument(), true},
        {"wversion at its top", unsignedDocument(R"("wversion": 4294967295, )"), true},
        {"wversion 0", unsignedDocument(R"("wversion": 0, )"), false},
        {"wversion over 32 bits", unsignedDocument(R"("wversion": 4294967296, )"), false},
        {"no editor release", unsignedDocument("", firmwareOnly), false},
        {"an entry not named by date", R"({"version": 1, "entries": {"2025-03-14": {"messages": []}}, "latest": {)" +
                                           releasesAndEnd,
         false},
        {"a tag of another component",
         R"({"version": 1, "entries": {"2025.03.14": {"messages": [{"text": "x", "tags": [{"name": "bootloader", "version": "1"}]}]}}, "latest": {)" +
             releasesAndEnd,
         false},
        {"a platform missing",
         unsignedDocument("", R"("editor": {"version": "1.18.0", "platforms": {"Windows": {}, "macOS": {}, "Linux x64": {}}}, )" +
                                  firmwareOnly),
         false},
        {"a message without contents",
         unsignedDocument(R"("message": {"version": 3, "start": "2025-01-01T00:00:00Z", "end": "2025-02-01T00:00:00Z"}, )"),
         false},
        {"a complete message",
         unsignedDocument(R"("message": {"version": 3, "start": "2025-01-01T00:00:00Z", "end": "2025-02-01T00:00:00Z", "contents": "Hi"}, )"),
         true},
        {"no latest", R"({"version": 1, )" + entries + "}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = signedDocument(c.unsignedText);
        // None of these schema faults stops an unvalidated parse; only the signature and the
        // version are checked then.
        EXPECT_TRUE(isNewsDocument(parse(document, false))) << "unvalidated copies are taken as they are";
        EXPECT_EQ(isNewsDocument(parse(document, true)), c.validated);
    }

    // Without an editor release the reader leaves its fields empty.
    const rapidjson::Document parsed = parse(signedDocument(unsignedDocument("", firmwareOnly)), false);
    const NewsLatest latest = readNewsLatest(parsed);
    EXPECT_TRUE(latest.editor.version.isEmpty());
    EXPECT_FALSE(latest.editor.important);
    EXPECT_TRUE(latest.downloads[NewsLatest::EditorWindows].url.isEmpty());
    EXPECT_EQ(latest.firmware.version, QStringLiteral("1.16.9"));
    EXPECT_TRUE(latest.firmware.important);
}

TEST(NewsDocument, WhatIsNotAJsonObjectIsRejected)
{
    // Both are signed correctly, so the rejection comes from broken JSON in one and a top-level
    // array in the other.
    const std::string notJson = signedDocument(R"({"version": 1, "entries": {,}})");
    EXPECT_FALSE(isNewsDocument(parse(notJson, false)));
    std::string array = signedDocument(R"([1, 2, 3])");
    EXPECT_FALSE(isNewsDocument(parse(array, false)));
}

TEST(NewsDocument, TheLatestReleasesAreReadAsTheyStand)
{
    const rapidjson::Document parsed = parse(signedDocument(unsignedDocument(R"("wversion": 42, )")), true);
    ASSERT_TRUE(isNewsDocument(parsed));
    const NewsLatest latest = readNewsLatest(parsed);
    EXPECT_EQ(latest.wversion, 42u);
    EXPECT_EQ(latest.editor.version, QStringLiteral("1.18.0"));
    EXPECT_TRUE(latest.editor.important);
    EXPECT_EQ(latest.firmware.version, QStringLiteral("1.16.9"));
    EXPECT_FALSE(latest.firmware.important);
    // URLs and checksums are listed in the order of the download indices: the four editor
    // platforms, then firmware.
    const char *urls[] = {"https://dl.example/w.exe", "https://dl.example/m.dmg", "https://dl.example/x.tgz",
                          "https://dl.example/a.tgz", "https://dl.example/fw.vfw"};
    const char *sums[] = {"aa", "bb", "cc", "dd", "ee"};
    for (int i = 0; i < NewsLatest::DownloadCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(latest.downloads[size_t(i)].url, QLatin1String(urls[i]));
        EXPECT_EQ(latest.downloads[size_t(i)].sha256, QLatin1String(sums[i]));
    }

    // Unvalidated copies may hold anything: the reader takes only members of their types.
    rapidjson::Document odd;
    // A document with no signature and the wrong type for almost every member, given straight to
    // the reader.
    odd.Parse(R"({"wversion": -3, "latest": {"editor": {"version": 7, "important": "true",
        "platforms": {"Windows": "x", "macOS": {"url": 1, "sha256": "ff"}}}, "firmware": []}})");
    const NewsLatest loose = readNewsLatest(odd);
    // A negative wversion reads as 0, a numeric version as empty and the text "true" as false. A
    // non-object platform leaves its download empty, a numeric URL is dropped while its sibling
    // sha256 is still read, and a firmware array gives no version.
    EXPECT_EQ(loose.wversion, 0u);
    EXPECT_TRUE(loose.editor.version.isEmpty());
    EXPECT_FALSE(loose.editor.important);
    EXPECT_TRUE(loose.downloads[NewsLatest::EditorWindows].url.isEmpty());
    EXPECT_TRUE(loose.downloads[NewsLatest::EditorMacOs].url.isEmpty());
    EXPECT_EQ(loose.downloads[NewsLatest::EditorMacOs].sha256, QStringLiteral("ff"));
    EXPECT_TRUE(loose.firmware.version.isEmpty());
    rapidjson::Document none;
    // A default-constructed Document is null, not an object, and reads as wversion 0.
    EXPECT_EQ(readNewsLatest(none).wversion, 0u);
}

TEST(NewsDocument, TheMessageIsActiveBetweenItsStartAndEnd)
{
    const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    struct Case
    {
        const char *name;
        const char *message; // the member's JSON, or null for none
        bool active;
        int version;
        const char *title;
    };
    // Start and end are both inclusive: the end 13:00+01:00 is 12:00 UTC, equal to now, and still
    // counts as active, while 11:59:59Z has ended and 12:00:01Z has not started. Well-formed but
    // inactive messages keep version 4. Unreadable times, version 0 or as text, a non-object and
    // no message at all give -1.
    const Case cases[] = {
        {"running", R"({"version": 4, "title": "Hello", "start": "2025-02-01T00:00:00Z", "end": "2025-04-01T00:00:00Z", "contents": "Text"})",
         true, 4, "Hello"},
        {"starts now", R"({"version": 4, "start": "2025-03-01T12:00:00Z", "end": "2025-04-01T00:00:00Z", "contents": "Text"})",
         true, 4, ""},
        {"ends now", R"({"version": 4, "start": "2025-02-01T00:00:00Z", "end": "2025-03-01T13:00:00+01:00", "contents": "Text"})",
         true, 4, ""},
        {"ended", R"({"version": 4, "start": "2025-01-01T00:00:00Z", "end": "2025-03-01T11:59:59Z", "contents": "Text"})",
         false, 4, ""},
        {"not started", R"({"version": 4, "start": "2025-03-01T12:00:01Z", "end": "2025-04-01T00:00:00Z", "contents": "Text"})",
         false, 4, ""},
        {"no contents", R"({"version": 4, "start": "2025-02-01T00:00:00Z", "end": "2025-04-01T00:00:00Z", "contents": ""})",
         false, 4, ""},
        {"unreadable start", R"({"version": 4, "start": "soon", "end": "2025-04-01T00:00:00Z", "contents": "Text"})",
         false, -1, ""},
        {"unreadable end", R"({"version": 4, "start": "2025-02-01T00:00:00Z", "end": 5, "contents": "Text"})",
         false, -1, ""},
        {"version 0", R"({"version": 0, "start": "2025-02-01T00:00:00Z", "end": "2025-04-01T00:00:00Z", "contents": "Text"})",
         false, -1, ""},
        {"version as text", R"({"version": "4", "start": "2025-02-01T00:00:00Z", "end": "2025-04-01T00:00:00Z", "contents": "Text"})",
         false, -1, ""},
        {"not an object", R"("Text")", false, -1, ""},
        {"no message", nullptr, false, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document;
        const std::string text = c.message ? std::string(R"({"message": )") + c.message + "}" : "{}";
        document.Parse(text.c_str());
        ASSERT_FALSE(document.HasParseError());
        NewsMessage message;
        // Filled in beforehand to show the reader overwrites every field, including clearing the
        // title when the message has none.
        message.version = 99; // whatever was read before
        message.title = QStringLiteral("old");
        EXPECT_EQ(readNewsMessage(message, document, now), c.active);
        EXPECT_EQ(message.isActive(now), c.active);
        EXPECT_EQ(message.version, c.version);
        EXPECT_EQ(message.title, QString::fromUtf8(c.title));
        // An unreadable message also resets start and contents, so nothing of the earlier message
        // remains.
        if (c.version == -1) {
            EXPECT_TRUE(message.start.isNull());
            EXPECT_TRUE(message.contents.isEmpty());
        }
    }
}

TEST(SignatureVerifier, HoldsOneKeyPerVerification)
{
    const std::string key = processNewsKey().publicKey();
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.data());
    const std::string message = "{\"news\": true}";
    const std::string signature = processNewsKey().sign(message);
    const auto *messageBytes = reinterpret_cast<const unsigned char *>(message.data());
    const auto *signatureBytes = reinterpret_cast<const unsigned char *>(signature.data());

    SignatureVerifier verifier;
    // Without a key, update and verify both fail.
    EXPECT_FALSE(verifier.update(messageBytes, message.size())) << "no key yet";
    EXPECT_FALSE(verifier.verify(signatureBytes, signature.size()));
    ASSERT_TRUE(verifier.init(keyBytes, key.size()));
    // A second init while a key is held fails, and the held key stays usable.
    EXPECT_FALSE(verifier.init(keyBytes, key.size())) << "a key is held";
    // The message may arrive in pieces; two updates of 5 and the rest verify like one.
    ASSERT_TRUE(verifier.update(messageBytes, 5));
    ASSERT_TRUE(verifier.update(messageBytes + 5, message.size() - 5));
    EXPECT_TRUE(verifier.verify(signatureBytes, signature.size()));
    // A successful verify drops the key, so the next update fails until init is called again.
    EXPECT_FALSE(verifier.update(messageBytes, message.size())) << "verify released the key";

    ASSERT_TRUE(verifier.init(keyBytes, key.size()));
    ASSERT_TRUE(verifier.update(messageBytes, message.size() - 1));
    // One byte short of the signed message fails verification.
    EXPECT_FALSE(verifier.verify(signatureBytes, signature.size())) << "a shorter message";
    // A failed verify drops the key as well, so init succeeds again at once.
    ASSERT_TRUE(verifier.init(keyBytes, key.size())) << "a failed verification released the key too";
    // A null signature of length 0 never verifies.
    EXPECT_FALSE(verifier.verify(nullptr, 0));
    // Neither a zero length nor a null key pointer is accepted as a key.
    EXPECT_FALSE(verifier.init(keyBytes, 0));
    EXPECT_FALSE(verifier.init(nullptr, key.size()));
}

} // namespace
