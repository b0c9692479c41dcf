// Titles, excerpts and descriptions of the patch-sharing service are HTML fragments that the result
// list shows as plain text. Whatever the bytes, the conversion ends, loads nothing the fragment
// names (the document's resources are refused: a fragment that links a style sheet or an image
// never reaches a file), and gives text that is well-formed UTF-8.
// Input: the fragment's bytes (at most 16 KiB are used).

#include "loomcrate/browser/htmltoplaintext.h"

#include <QGuiApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libfontconfig.so\n";
}

namespace {

constexpr size_t kMaxInput = 16 * 1024;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    const std::string html(reinterpret_cast<const char *>(data), size);
    const std::string text = htmlToPlainText(html);
    // Well-formed UTF-8: decoding and encoding again changes nothing.
    if (QString::fromUtf8(text.data(), int(text.size())).toStdString() != text)
        std::abort();
    return 0;
}
