#include "icofile.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFile>

void IcoFile::addImage(const QImage &image)
{
    images.append(image.convertToFormat(QImage::Format_ARGB32));
}

QByteArray IcoFile::data() const
{
    QList<QByteArray> entries;
    for (const QImage &image : images)
        entries.append(image.width() >= 256 ? pngEntry(image) : bitmapEntry(image));

    QByteArray result;
    QDataStream out(&result, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // ICONDIR: reserved, type 1 (icon), count.
    out << quint16(0) << quint16(1) << quint16(images.size());
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const QImage &image = images.at(i);
        // ICONDIRENTRY: a side of 256 is written as 0.
        out << quint8(image.width() & 0xff) << quint8(image.height() & 0xff) << quint8(0)
            << quint8(0) << quint16(1) << quint16(32) << quint32(entries.at(i).size()) << offset;
        offset += entries.at(i).size();
    }
    for (const QByteArray &entry : entries)
        out.writeRawData(entry.constData(), entry.size());
    return result;
}

bool IcoFile::save(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical() << QStringLiteral("Unable to write %1").arg(path);
        return false;
    }
    const QByteArray bytes = data();
    return file.write(bytes) == bytes.size();
}

QByteArray IcoFile::bitmapEntry(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    const int maskStride = (width + 31) / 32 * 4;
    const quint32 pixelBytes = width * height * 4 + maskStride * height;

    QByteArray result;
    QDataStream out(&result, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
    out << quint32(40) << qint32(width) << qint32(height * 2) << quint16(1) << quint16(32)
        << quint32(0) << pixelBytes << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    // Rows run bottom-up, pixels as straight-alpha B, G, R, A.
    for (int y = height - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            out << quint8(qBlue(row[x])) << quint8(qGreen(row[x])) << quint8(qRed(row[x]))
                << quint8(qAlpha(row[x]));
    }
    // AND mask: a set bit marks a fully transparent pixel, for readers that ignore alpha.
    for (int y = height - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray bits(maskStride, '\0');
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = char(bits.at(x / 8) | (0x80 >> (x % 8)));
        }
        out.writeRawData(bits.constData(), bits.size());
    }
    return result;
}

QByteArray IcoFile::pngEntry(const QImage &image)
{
    QByteArray result;
    QBuffer buffer(&result);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return result;
}
