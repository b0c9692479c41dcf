#pragma once

// The patch-sharing browser in the window's "Loomcrate" dock, as the window sees it: the widget
// whose patches are downloaded or dragged into the preset, its sort order kept in the settings
// store ("loomcrate" / "order_by") and the CA bundle its requests use. The patch-sharing library
// derives its browser from this class and installs a factory for it (editorseams.h); this base,
// the window's default, is an empty widget that sends nothing and keeps no settings. GUI thread
// only.

#include "document/loomcraterecords.h"

#include <QByteArray>
#include <QImage>
#include <QModelIndex>
#include <QPixmap>
#include <QWidget>

class QSettings;

class LoomcrateBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit LoomcrateBrowser(QWidget *parent = nullptr);
    ~LoomcrateBrowser() override;

    // The CA bundle (a path in UTF-8) for the browser's HTTPS requests.
    virtual void setCaBundlePath(const QByteArray &path);
    // Read and write the browser's keys in the store handed in, at its top level.
    virtual void restoreSettings(QSettings &settings);
    virtual void saveSettings(QSettings &settings);
    // Why the last patch delivered with a negative code failed to download: a sentence for the
    // user naming the service, its address and the cause; empty when unknown (the base's answer).
    virtual QString lastDownloadFailure() const;

public slots:
    virtual void onDpiChanged(qreal dpi);

signals:
    // A patch was downloaded for the window to show in its insert preview.
    void patchDownloaded(const loomcrate::PatchExtended &patch, const QImage &image, const QPixmap &thumbnail,
                         loomcrate::result_t result, const loomcrate::File &file, const QByteArray &data);
    void pressed(const QModelIndex &index);
    // The dock moved or a neighbouring dock showed or hid: the result list lays itself out again.
    void invalidateLayout();
};

// The browser the form puts into the Loomcrate dock: the installed factory's, else this base.
LoomcrateBrowser *createLoomcrateBrowser(QWidget *parent);
