/*
 * Keeps the single installed EditorSeams in a function-local static, made on first use and shared
 * by reader and setter.
 */
#include "app/editorseams.h"

namespace {

EditorSeams &installed()
{
    static EditorSeams seams;
    return seams;
}

} // namespace

const EditorSeams &editorSeams()
{
    return installed();
}

EditorSeams setEditorSeams(EditorSeams seams)
{
    EditorSeams previous = std::move(installed());
    installed() = std::move(seams);
    return previous;
}
