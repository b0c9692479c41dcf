// The loopback interface's preset patch over any request body, on a small document (rows, a
// comment, a mapping, port names, a description) with no window:
//   - it never crashes or aborts (the JSON Patch library asserts on some targets it is not given);
//   - the status is 200 exactly when "ok" is true, else 400, 409 or 503;
//   - without "ok" the document's binary snapshot, version, revision, undo count and undo index are
//     as they were; with "ok" and "wouldChange" false too;
//   - with a change, exactly one undo step was added, the version and the revision are one more,
//     and undoing it gives back the snapshot bytes and the version under a revision never named
//     before.
//
// Input: one byte of choices (bit 0: the rest is the "patch" member of a body with the right
// revision; else the rest is the whole body), then JSON text.

#include "localapi/presetpatch.h"

#include "tests/support/localapi/patchdocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test. Its frames carry
// no symbols, so the suppression names the module.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

constexpr size_t kMaxInput = 32 * 1024;

// The fixture, made once and shared by every input.
localapi_fakes::PatchDocument *rig()
{
    static localapi_fakes::PatchDocument *document = nullptr;
    if (!document) {
        document = new localapi_fakes::PatchDocument();
        if (!document->importError.isEmpty()) {
            std::fprintf(stderr, "presetpatch: the fixture imports\n");
            std::abort();
        }
    }
    return document;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "presetpatch: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    const bool patchOnly = data[0] & 1;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QJsonObject body;
    if (patchOnly) {
        const QJsonDocument patch = QJsonDocument::fromJson(text);
        if (patch.isNull())
            return 0;
        body.insert(QStringLiteral("expectedRevision"), qint64(rig()->document->revision()));
        body.insert(QStringLiteral("patch"), patch.isArray() ? QJsonValue(patch.array()) : QJsonValue(patch.object()));
    } else {
        const QJsonDocument whole = QJsonDocument::fromJson(text);
        if (!whole.isObject())
            return 0; // the route answers 400 before the handler
        body = whole.object();
    }

    localapi_fakes::PatchDocument *const rig = ::rig();
    // Every input starts from the fixture: a change is undone below, and the history then cleared.
    const localapi_fakes::PatchDocument::State before = rig->state();
    const size_t revisionBefore = rig->document->revision();

    int status = 0;
    const QJsonObject answer = applyPresetPatch(*rig->document, nullptr, nullptr, body, &status);
    const bool ok = answer.value(QStringLiteral("ok")).toBool();
    check(ok == (status == 200), "200 exactly with ok");
    check(ok || status == 400 || status == 409 || status == 503, "a refusal's status");
    check(answer.value(QStringLiteral("ok")).isBool(), "ok is a boolean");

    const localapi_fakes::PatchDocument::State after = rig->state();
    if (!ok || !answer.value(QStringLiteral("wouldChange")).toBool()) {
        check(after == before, "a refusal or an unchanged patch leaves the document");
        check(rig->document->revision() == revisionBefore, "and its revision");
        if (!ok)
            check(answer.value(QStringLiteral("error")).isString(), "a refusal says why");
        return 0;
    }
    check(after.version == before.version + 1, "one version");
    check(after.undoCount == before.undoCount + 1 && after.undoIndex == before.undoIndex + 1, "one undo step");
    check(rig->document->revision() == revisionBefore + 1, "one revision");
    check(answer.value(QStringLiteral("revision")).toDouble() == double(rig->document->revision()),
          "the revision answered");
    rig->stack.undo();
    check(rig->snapshot() == before.snapshot, "undo gives back the snapshot");
    check(rig->document->version() == before.version, "undo gives back the version");
    check(rig->document->revision() == revisionBefore + 2, "the undo is a revision of its own");
    rig->stack.clear();
    return 0;
}
