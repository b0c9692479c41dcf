#pragma once

// A recording stand-in for the URL-opener seam (uicommon/urlopener.h). While it lives it is the
// current opener: it records every address handed to the system's browser and answers `result`
// instead of starting anything, then puts back the one it replaced. GUI thread.

#include "uicommon/urlopener.h"

#include <QList>
#include <QUrl>

class RecordingUrlOpener : public IUrlOpener
{
public:
    explicit RecordingUrlOpener(bool result = true);
    ~RecordingUrlOpener() override;

    RecordingUrlOpener(const RecordingUrlOpener &) = delete;
    RecordingUrlOpener &operator=(const RecordingUrlOpener &) = delete;

    bool openUrl(const QUrl &url) override;

    const QList<QUrl> &opened() const { return m_opened; }
    void clear() { m_opened.clear(); }

private:
    IUrlOpener *m_previous = nullptr;
    bool m_result;
    QList<QUrl> m_opened;
};
