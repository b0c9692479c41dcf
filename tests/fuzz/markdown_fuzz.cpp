// Markdown of preset descriptions and news through Discount and into the description browser: the
// text comes from preset files, hubs and the patch-sharing service. Whatever the bytes, the
// conversion ends, leaves nothing behind when it fails, and the page it gives loads in an
// LCDescriptionBrowser, whose resources are only ever its own.
// Input: the description's bytes (at most 8 KiB are used).

#include "uicommon/lcdescriptionbrowser.h"
#include "uicommon/markdown.h"

#include <QApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Qt 5.15's offscreen platform never frees the screen it adds, and the application object lives
// until the process ends, so the font configuration it loaded is never released.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libfontconfig.so\n";
}

namespace {

constexpr size_t kMaxInput = 8192;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every resource the page asks for must be answered here, never left to Qt's own file reading.
class CheckedBrowser : public LCDescriptionBrowser
{
public:
    QVariant loadResource(int type, const QUrl &name) override
    {
        const QVariant answer = LCDescriptionBrowser::loadResource(type, name);
        check(!answer.isNull());
        return answer;
    }
};

QApplication *g_app = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        size = kMaxInput;
    const std::string markdown(reinterpret_cast<const char *>(data), size);

    std::string html = "stale";
    if (!markdownToHtml(html, markdown))
        check(html.empty());

    const QString page = descriptionHtml(QString::fromUtf8(markdown.data(), int(markdown.size())));
    check(page.startsWith(QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"zti:///style\" />")));
    check(page.endsWith(QStringLiteral("</body></html>")));

    static CheckedBrowser *browser = new CheckedBrowser;
    browser->setHtml(page);
    (void)browser->document()->size(); // lays the page out, images included
    return 0;
}
