// The news document's acceptance and readers. Each input goes in twice: as it is (a downloaded
// document, almost always refused at the signature), and as an unsigned document that a test key
// made for this process signs, so that the JSON parser, the schema and the readers see it. An
// accepted document must be an object; the readers must take whatever an unvalidated copy holds.

#include "telemetry/newsdocument.h"

#include "news/newssigner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void read(const rapidjson::Document &document)
{
    if (!isNewsDocument(document)) {
        if (document.HasParseError())
            abort(); // a rejection is a null document, never a parse error
        return;
    }
    const NewsLatest latest = readNewsLatest(document);
    NewsMessage message;
    const bool active = readNewsMessage(message, document, QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC));
    if (active && (message.version < 1 || message.contents.isEmpty()))
        abort();
    if (!active && message.version == -1 && (!message.start.isNull() || !message.contents.isEmpty()))
        abort();
    (void)latest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const zttest::NewsSigningKey &key = zttest::processNewsKey();
    static const QByteArray publicKey = QByteArray::fromStdString(key.publicKey());
    const std::string input(reinterpret_cast<const char *>(data), size);

    for (bool validate : {false, true})
        read(parseNewsDocument(input.data(), input.size(), validate, publicKey));

    if (input.empty())
        return 0;
    // The last input byte stands outside the signature, as a published document's does.
    const std::string signedText = key.signDocument(input.substr(0, input.size() - 1), input.back());
    for (bool validate : {false, true}) {
        const rapidjson::Document document = parseNewsDocument(signedText.data(), signedText.size(), validate, publicKey);
        if (validate && isNewsDocument(document) &&
            !isNewsDocument(parseNewsDocument(signedText.data(), signedText.size(), false, publicKey)))
            abort(); // what passes the schema passes without it
        read(document);
    }
    return 0;
}
