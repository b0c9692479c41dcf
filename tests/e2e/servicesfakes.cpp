// zentrel-e2e-services: the outside services of the editor as one process for the end-to-end run of
// the service flows (e2e_services.py), over the fakes the unit tests use, all TLS on 127.0.0.1
// with certificates of a CA made when the program starts:
//   - the patch-sharing service (FakeLoomcrate), whose patches' files are real presets: patch
//     <id> holds one pipeline, an Input on MIDI A and a Transpose by <id> - 100 semitones;
//   - the version host (FakeWebHost), serving at /version/v4/ a well-formed news document signed
//     with a key made here, which the editor does not trust, and at
//     /releases/latest/download/ccnrpn.db a redirect to
//   - the asset host (a second FakeWebHost), serving a valid controller catalog built here, with a
//     Last-Modified date.
//
// Once every server listens, the program prints one JSON line on standard output:
//   {"loomcrate": "https://127.0.0.1:<port>", "versionDocument": ..., "catalogRelease": ...,
//    "caBundle": "<the CA's PEM file>", "catalogSha256": "<hex>"}
// then reads control lines from standard input, answering each with one JSON line:
//   requests   {"ok": true, "loomcrate": [targets], "version": [targets], "asset": [targets]}
// It ends (status 0) when its standard input closes; status 1 with the reason on standard error
// when a server or a file could not be made.

#include "catalogschema.h"
#include "loomcrate/fakeloomcrate.h"
#include "news/newssigner.h"
#include "webhost/fakewebhost.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "pipes/valuetypes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <iostream>
#include <string>

namespace {

using nlohmann::json;

constexpr const char *kDocumentPath = "/version/v4/";
constexpr const char *kReleasePath = "/releases/latest/download/ccnrpn.db";
constexpr const char *kAssetPath = "/asset/ccnrpn.db";

int fail(const std::string &reason)
{
    std::cerr << "zentrel-e2e-services: " << reason << "\n";
    return 1;
}

// The binary preset stream of one pipeline: an Input on port 0 (MIDI A) and a Transpose.
std::string presetFile(int semitones)
{
    QUndoStack stack;
    DummySync sync;
    PipelineModel document(nullptr, &stack, PipelineModel::kPipeSlots, 512, nullptr, nullptr, &sync, nullptr);
    pipe_t input = {};
    input_init(&input, 0);
    document.addPipe(input, QModelIndex(), false);
    pipe_t transpose = {};
    transpose_init(&transpose, int8_t(semitones));
    document.addPipe(transpose, document.index(0, 1), false);
    QByteArray bytes;
    const bool written = PipelineModel::snapshot(document, bytes);
    stack.clear(); // its commands point into the document
    return written ? bytes.toStdString() : std::string();
}

// A news document in the published form, well-formed in every member, signed with a key of its own.
std::string foreignSignedDocument()
{
    const zttest::NewsSigningKey key;
    if (!key.isValid())
        return {};
    const std::string text =
        R"({"version": 1, "wversion": 1, "entries": {"2026.12.01": {"messages": [{"text": "New things",
  "tags": [{"name": "editor", "version": "99.0.0"}]}]}}, "latest": {"editor": {"version": "99.0.0",
  "important": false, "platforms": {"Windows": {"url": "https://dl.example/w.exe", "sha256": "aa"},
  "macOS": {"url": "https://dl.example/m.dmg", "sha256": "bb"},
  "Linux x64": {"url": "https://dl.example/x.tgz", "sha256": "cc"},
  "Linux ARM": {"url": "https://dl.example/a.tgz", "sha256": "dd"}}},
  "firmware": {"version": "99.0.0", "important": false, "url": "https://dl.example/fw.vfw", "sha256": "ee"}}})";
    return key.signDocument(text);
}

// A controller catalog of one product with one parameter, as the catalog's own tests build one.
std::string catalogFile(const QString &directory)
{
    const QString path = directory + QStringLiteral("/catalog.db");
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    const std::string sql = std::string(catalogSchemaSql()) +
                            "INSERT INTO manufacturers VALUES(1,'Acme');"
                            "INSERT INTO products VALUES(1,1,'Wave');"
                            "INSERT INTO parameters VALUES(1,1,'Cutoff','Filter',NULL,NULL);"
                            "INSERT INTO bindings VALUES(1,1,'CC',74,NULL,'7_msb',NULL,0,127,64,NULL,'any',0,0,0,"
                            "'0-based',NULL,NULL,NULL,NULL);";
    const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QFile file(path);
    if (status != SQLITE_OK || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

zttest::WebAnswer answerOf(int status, std::string body,
                           std::vector<std::pair<std::string, std::string>> headers = {})
{
    zttest::WebAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

template <typename Requests>
json targets(const Requests &requests)
{
    json list = json::array();
    for (const auto &request : requests)
        list.push_back(request.target);
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerValueTypes();

    QTemporaryDir scratch;
    zttest::TestCertificateAuthority authority;
    if (!scratch.isValid() || !authority.isValid())
        return fail("no test CA: " + authority.error());

    zttest::FakeLoomcrate loomcrate(zttest::FakeLoomcrate::Transport::Tls, &authority);
    std::vector<zttest::FakePatch> patches = loomcrate.patches();
    for (zttest::FakePatch &patch : patches) {
        patch.file = presetFile(patch.listed["id"].get<int>() - 100);
        if (patch.file.empty())
            return fail("a patch's preset could not be written");
        patch.extended["files"][0]["filesize"] = int(patch.file.size());
    }
    loomcrate.setPatches(patches);

    zttest::FakeWebHost versionHost(zttest::FakeWebHost::Transport::Tls, &authority);
    zttest::FakeWebHost assetHost(zttest::FakeWebHost::Transport::Tls, &authority);
    if (!loomcrate.isRunning() || !versionHost.isRunning() || !assetHost.isRunning())
        return fail("a server did not start");

    const std::string document = foreignSignedDocument();
    const std::string catalog = catalogFile(scratch.path());
    if (document.empty() || catalog.empty())
        return fail("the news document or the catalog could not be made");
    versionHost.answer(kDocumentPath, answerOf(200, document));
    versionHost.answer(kReleasePath, answerOf(302, "", {{"Location", assetHost.url(kAssetPath)}}));
    assetHost.answer(kAssetPath, answerOf(200, catalog, {{"Last-Modified", "Wed, 01 May 2024 10:00:00 GMT"}}));

    const QByteArray sha = QCryptographicHash::hash(QByteArray::fromStdString(catalog), QCryptographicHash::Sha256);
    std::cout << json{{"loomcrate", loomcrate.baseUrl()},
                      {"versionDocument", versionHost.url(kDocumentPath)},
                      {"catalogRelease", versionHost.url(kReleasePath)},
                      {"caBundle", authority.caCertificatePath()},
                      {"catalogSha256", sha.toHex().toStdString()}}
                     .dump()
              << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        json answer;
        if (line == "requests") {
            answer = {{"ok", true},
                      {"loomcrate", targets(loomcrate.requests())},
                      {"version", targets(versionHost.requests())},
                      {"asset", targets(assetHost.requests())}};
        } else {
            answer = {{"ok", false}, {"error", "unknown command: " + line}};
        }
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
