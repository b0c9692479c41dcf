/*
 * Installs itself as the URL opener while it lives, restores the replaced one afterwards, and
 * records every URL.
 */
#include "support/recordingurlopener.h"

RecordingUrlOpener::RecordingUrlOpener(bool result) : m_result(result)
{
    m_previous = setUrlOpener(this);
}

RecordingUrlOpener::~RecordingUrlOpener()
{
    setUrlOpener(m_previous);
}

bool RecordingUrlOpener::openUrl(const QUrl &url)
{
    m_opened.append(url);
    return m_result;
}
