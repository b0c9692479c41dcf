#pragma once

// The process-wide cache of pipe icons: every pipe is shown as a 64 x 80 picture of its kind with a
// short upper-case label under it (its name, or the port of an Input or Output). One SVG document
// is composed per distinct (picture, label) pair and kept under a running number from 1; its QIcon
// is made from the file name "<number in hex>.pie", for which this object, registered as Qt's
// static icon-engine plugin for the suffix "pie", hands out a PipeIconEngine that draws the SVG.
// The number and label are fixed when the icon is made; the document is composed (each picture
// parsed once) and parsed only when the icon is first drawn or measured, so that making the icons
// of a long palette costs next to nothing.
// Nothing is removed while the process runs, so icons handed out stay valid.
//
// The cache is created at static initialisation (or on the first call of instance()), registers
// the plugin and the pipe pictures' resources, installs itself as pipes' icon cache, and lives to
// the end of the process. GUI thread only.

#include "pipes/ipipeiconcache.h"

#include <QByteArray>
#include <QIconEnginePlugin>

#include <map>
#include <memory>
#include <unordered_map>

class IPipeNameProvider;
class QSvgRenderer;

class PipeIconCache : public QIconEnginePlugin, public IPipeIconCache
{
    Q_OBJECT

public:
    static PipeIconCache *instance();

    // The icon of a pipe: a null icon for the empty type. `generic` asks for the type-level picture
    // and label (the palette's). Without a provider the default one labels it; without either the
    // picture has no label.
    QIcon pipeIcon(const pipe_t &pipe, bool generic, IPipeNameProvider *labelProvider) override;

    // The provider used when pipeIcon gets none (not owned; null until the window sets its own).
    IPipeNameProvider *defaultLabelProvider() const { return m_defaultLabelProvider; }
    void setDefaultLabelProvider(IPipeNameProvider *provider) { m_defaultLabelProvider = provider; }

    // The composed SVG under a number; an unknown number gives (and keeps) an empty array.
    QByteArray svgData(unsigned number);
    // The parsed SVG under a number, kept for every later size and mode; null when there is none.
    QSvgRenderer *svgRenderer(unsigned number);
    // The numbers handed out so far (the last one).
    unsigned lastNumber() const { return m_lastNumber; }

    // A new engine with number 0; Qt then gives it the file name.
    QIconEngine *create(const QString &filename = QString()) override;

private:
    PipeIconCache();
    ~PipeIconCache() override;

    struct Key
    {
        QByteArray path;  // UTF-8
        QByteArray label; // UTF-8
        bool operator==(const Key &other) const = default;
    };
    struct KeyHash
    {
        size_t operator()(const Key &key) const;
    };

    IPipeNameProvider *m_defaultLabelProvider = nullptr;
    unsigned m_lastNumber = 0;
    std::map<unsigned, QByteArray> m_svgs;
    // Numbers handed out whose SVG is not composed yet: its picture and label.
    std::map<unsigned, Key> m_pending;
    std::map<unsigned, std::unique_ptr<QSvgRenderer>> m_renderers;
    // The pictures parsed so far, by resource path (UTF-8): tiles of one kind share one.
    std::map<QByteArray, std::unique_ptr<QSvgRenderer>> m_pictures;
    std::unordered_map<Key, QIcon, KeyHash> m_icons;
};

// A new 64 x 80 SVG document of the picture at `path` with `label` drawn under it, broken into at
// most two lines 54 pixels wide (a longer label is cut with an ellipsis; the picture never shrinks).
QByteArray composePipeIconSvg(const QString &path, const QString &label);
