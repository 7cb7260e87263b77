#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// A Windows icon file of square 32-bit images. Sizes below 256 are stored as BGRA bitmaps with
// an AND mask, which every Windows version reads; 256 is stored as PNG, as Vista and later want.
class IcoFile
{
public:
    void addImage(const QImage &image);
    QByteArray data() const;
    bool save(const QString &path) const;

private:
    static QByteArray bitmapEntry(const QImage &image);
    static QByteArray pngEntry(const QImage &image);

    QList<QImage> images;
};
