// zentrel-editor: the Zentrel hub's preset editor.

#include "app/editorstartup.h"

// In builds with LeakSanitizer (make test, make run): Qt 5.15's offscreen platform never frees the
// screen it adds, which would turn every offscreen run's exit status into a leak report. Only what
// that plugin allocated is passed over; the editor's own leaks are still reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char **argv)
{
    return runEditor(argc, argv);
}
