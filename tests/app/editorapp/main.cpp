// GoogleTest main of the application-object tests: the editor's own EditorApp is the
// application, with the set-up every Qt test program shares (tests/support/qttestsetup.h).

#include "app/editorapp.h"

#include "support/qttestsetup.h"

int main(int argc, char **argv)
{
    return runQtTests(argc, argv, [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<EditorApp>(count, arguments);
    });
}
