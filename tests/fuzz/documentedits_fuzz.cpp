// Edits, undos and redos of the preset document chosen by the input never break it: no sanitizer
// report, every undo gives the stores back byte for byte, the hub's comments follow the document's,
// the rows agree with the store, the store verifies, and Qt's item-model tester finds nothing but
// the document's one deliberate departure (the flags of the invalid index).
//
// Input: the choices of one run (see tests/support/editstress/editstress.h).

#include "support/editstress/editstress.h"

#include "document/pipelinemodel.h"

#include <QAbstractItemModelTester>
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt's offscreen platform never frees its screen; that is no finding of this target.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

QtMessageHandler g_previous = nullptr;

void failOnModelComplaint(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool tester = qstrcmp(context.category, "qt.modeltest") == 0;
    if (tester && !text.contains(QLatin1String("flags == Qt::ItemIsDropEnabled || flags == 0"))) {
        std::fprintf(stderr, "documentedits: %s\n", qPrintable(text));
        abort();
    }
    if (!tester && g_previous)
        g_previous(type, context, text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_documentedits";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    g_previous = qInstallMessageHandler(&failOnModelComplaint);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enginestress::ByteChoices choices(data, size);
    editstress::EditStress stress(choices);
    QAbstractItemModelTester tester(&stress.document(), QAbstractItemModelTester::FailureReportingMode::Warning);
    const std::string failure = stress.run(2000);
    if (!failure.empty()) {
        std::fprintf(stderr, "documentedits: %s\n", failure.c_str());
        abort();
    }
    return 0;
}
