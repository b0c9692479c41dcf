#pragma once

// The icon engine of a composed pipe icon: it draws the SVG document the pipe icon cache keeps under
// its number, at any size and mode, and keeps the pixmaps in Qt's global pixmap cache under
// "pie_<number in hex>_<w>x<h>_<mode + 4 x state>". Qt creates it through the cache's icon-engine
// plugin for a file named "<number in hex>.pie". GUI thread only.

#include <QIconEngine>

class PipeIconEngine : public QIconEngine
{
public:
    explicit PipeIconEngine(unsigned number = 0) : m_number(number) {}

    // The cache's number of the drawn SVG; 0 is none (the icon is null).
    unsigned number() const { return m_number; }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    // Pixmaps are drawn, never added: ignored.
    void addPixmap(const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state) override;
    // Takes the number from a file name "<hex>.pie"; a name that is no hexadecimal number is ignored.
    void addFile(const QString &fileName, const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine *clone() const override;
    // Composed icons live only in memory: neither is streamed.
    bool read(QDataStream &in) override;
    bool write(QDataStream &out) const override;
    void virtual_hook(int id, void *data) override;

    // The pixmap cache key of a number, size, mode and state.
    static QString pixmapKey(unsigned number, const QSize &size, QIcon::Mode mode, QIcon::State state);

private:
    unsigned m_number;
};
