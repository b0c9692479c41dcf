/*
 * Checks a news document in a fixed order: first the signature over the fixed byte layout, then
 * the JSON parse, then the optional schema, then the version. The readers only pull members of the
 * expected JSON types from a parsed document and fall back to empty values otherwise. Because the
 * fixed offsets are read before any parsing, the length check has to come first.
 */
#include "telemetry/newsdocument.h"

#include "telemetry/signatureverifier.h"

#include "uicommon/uitexts.h" // parseIsoDateTime

#include <rapidjson/schema.h>

namespace {

constexpr size_t kSignatureStart = 15;
constexpr size_t kSignatureField = 345; // 344 base64 characters and the closing quote
// 15 + 345 = 360, and bytes 360 and 361 are the separator, so the signed rest starts at 362.
constexpr size_t kSignedRest = 362;

int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard base64 where every character outside the alphabet (padding, quotes, blanks) is skipped.
QByteArray decodeSkippingOthers(const char *text, size_t length)
{
    QByteArray bytes;
    bytes.reserve(int(length * 3 / 4));
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        const int value = base64Value(static_cast<unsigned char>(text[i]));
        if (value < 0)
            continue;
        // Each alphabet character adds 6 bits, and a byte is emitted whenever 8 are pending. A
        // 256-byte signature is 342 alphabet characters plus two '=' characters: 342 * 6 = 2052
        // bits gives 256 bytes, and the 4 leftover bits are dropped. Bits pushed out of the 32-bit
        // word are never needed, because only the low `count` + 8 bits are read.
        bits = (bits << 6) | uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.append(char((bits >> count) & 0xff));
        }
    }
    return bytes;
}

const rapidjson::Value *member(const rapidjson::Value &object, const char *name)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

QString text(const rapidjson::Value &object, const char *name)
{
    const rapidjson::Value *value = member(object, name);
    if (!value || !value->IsString())
        return QString();
    return QString::fromUtf8(value->GetString(), int(value->GetStringLength()));
}

bool isTrue(const rapidjson::Value &object, const char *name)
{
    const rapidjson::Value *value = member(object, name);
    return value && value->IsBool() && value->GetBool();
}

bool readsAsTime(QDateTime &time, const rapidjson::Value &object, const char *name)
{
    const rapidjson::Value *value = member(object, name);
    if (!value || !value->IsString())
        return false;
    return parseIsoDateTime(time, value->GetString());
}

bool signatureVerifies(const char *bytes, size_t length, const QByteArray &publicKey, SignatureVerifier &verifier)
{
    const QByteArray signature = decodeSkippingOthers(bytes + kSignatureStart, kSignatureField);
    const auto *unsignedBytes = reinterpret_cast<const unsigned char *>(bytes);
    if (!verifier.init(reinterpret_cast<const unsigned char *>(publicKey.constData()), size_t(publicKey.size())))
        return false;
    // The signed message is byte 0 followed by bytes 362 to length - 2. For a length of 400 that
    // is 1 + 37 bytes. The length - 363 count cannot wrap, because the caller has already required
    // at least kNewsMinimumLength.
    if (!verifier.update(unsignedBytes, 1) ||
        !verifier.update(unsignedBytes + kSignedRest, length - kSignedRest - 1)) {
        verifier.reset();
        return false;
    }
    return verifier.verify(reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()));
}

bool passesSchema(const rapidjson::Document &document)
{
    rapidjson::Document schemaText;
    // The schema text is parsed and compiled again on every validated call. If it does not parse,
    // every document is rejected.
    schemaText.Parse(newsSchemaText());
    if (schemaText.HasParseError())
        return false;
    const rapidjson::SchemaDocument schema(schemaText);
    rapidjson::SchemaValidator validator(schema);
    // Accept feeds the document's events to the validator, and it returns false as soon as the
    // validator reports a violation.
    return document.Accept(validator);
}

} // namespace

bool NewsMessage::isActive() const
{
    return isActive(QDateTime::currentDateTimeUtc());
}

bool NewsMessage::isActive(const QDateTime &now) const
{
    return version > 0 && !contents.isEmpty() && start <= now && now <= end;
}

rapidjson::Document parseNewsDocument(const char *bytes, size_t length, bool validate)
{
    return parseNewsDocument(bytes, length, validate, newsPublicKey());
}

rapidjson::Document parseNewsDocument(const char *bytes, size_t length, bool validate, const QByteArray &publicKey)
{
    SignatureVerifier verifier;
    return parseNewsDocument(bytes, length, validate, publicKey, verifier);
}

rapidjson::Document parseNewsDocument(const char *bytes, size_t length, bool validate, const QByteArray &publicKey,
                                      SignatureVerifier &verifier)
{
    // The short-input test has to come before signatureVerifies, which reads fixed offsets up to
    // byte 361 and up to length - 2.
    if (!bytes || length < kNewsMinimumLength || !signatureVerifies(bytes, length, publicKey, verifier))
        return rapidjson::Document();
    rapidjson::Document document;
    document.Parse(bytes, length);
    if (document.HasParseError() || !document.IsObject())
        return rapidjson::Document();
    if (validate && !passesSchema(document))
        return rapidjson::Document();
    const rapidjson::Value *version = member(document, "version");
    // A missing "version" is accepted. A present one must be exactly the integer 1: a value of
    // 1.0, a string or 2 all reject the document.
    if (version && !(version->IsInt() && version->GetInt() == 1))
        return rapidjson::Document();
    return document;
}

bool isNewsDocument(const rapidjson::Value &document)
{
    return document.IsObject();
}

NewsDownload readPlatformDownload(const rapidjson::Value &value)
{
    return {text(value, "url"), text(value, "sha256")};
}

NewsLatest readNewsLatest(const rapidjson::Value &document)
{
    NewsLatest latest;
    const rapidjson::Value *revision = member(document, "wversion");
    if (revision && revision->IsUint())
        latest.wversion = revision->GetUint();
    const rapidjson::Value *releases = member(document, "latest");
    if (!releases)
        return latest;
    if (const rapidjson::Value *editor = member(*releases, "editor"); editor && editor->IsObject()) {
        latest.editor = {text(*editor, "version"), isTrue(*editor, "important")};
        if (const rapidjson::Value *platforms = member(*editor, "platforms")) {
            // Only the editor slots, the indices before Firmware, are filled, named by
            // kNewsPlatformNames in enum order. A platform that is missing keeps its empty
            // download, and a "platforms" value that is not an object yields none, since member
            // returns null.
            for (int i = 0; i < NewsLatest::Firmware; ++i) {
                if (const rapidjson::Value *download = member(*platforms, kNewsPlatformNames[i]))
                    latest.downloads[size_t(i)] = readPlatformDownload(*download);
            }
        }
    }
    if (const rapidjson::Value *firmware = member(*releases, "firmware"); firmware && firmware->IsObject()) {
        latest.firmware = {text(*firmware, "version"), isTrue(*firmware, "important")};
        // The firmware's "url" and "sha256" sit directly in its own object and go to the last
        // slot.
        latest.downloads[NewsLatest::Firmware] = readPlatformDownload(*firmware);
    }
    return latest;
}

bool readNewsMessage(NewsMessage &message, const rapidjson::Value &document)
{
    return readNewsMessage(message, document, QDateTime::currentDateTimeUtc());
}

bool readNewsMessage(NewsMessage &message, const rapidjson::Value &document, const QDateTime &now)
{
    const rapidjson::Value *source = member(document, "message");
    NewsMessage read;
    if (source) {
        // A version that is not an integer leaves -1, which the test below treats as no message.
        if (const rapidjson::Value *version = member(*source, "version"); version && version->IsInt())
            read.version = version->GetInt();
    }
    // Title and contents are optional here. An empty contents still fills the record, and isActive
    // then reports it as inactive.
    if (source && read.version >= 1 && readsAsTime(read.start, *source, "start") &&
        readsAsTime(read.end, *source, "end")) {
        read.title = text(*source, "title");
        read.contents = text(*source, "contents");
        message = read;
        // The record is kept even when the message is outside its window. For example, an end
        // earlier than `now` stores the message but returns false.
        return message.isActive(now);
    }
    message = NewsMessage();
    return false;
}
