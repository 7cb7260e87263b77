#pragma once

#include <QIconEngine>
#include <QPixmap>
#include <QVector>

// An icon of one picture per size, each decoded only when a size it serves is asked for.
// QIcon::addFile decodes every file it is given (it reads each to learn its size), though the
// system asks for few: Windows two of the window icon's six.
class SizedIconEngine : public QIconEngine
{
public:
    // The picture at fileName, of size (or, when invalid, the size its header gives); its
    // pixels are read when first drawn.
    void addFile(const QString &fileName, const QSize &size, QIcon::Mode mode,
                 QIcon::State state) override;

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
#else
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
#endif
    QIconEngine *clone() const override;
    QString key() const override;

private:
    struct Picture
    {
        QString fileName;
        QSize size;
        QPixmap pixmap; // null until first drawn
    };
    // The picture drawn at size; -1 when there is none.
    int bestFor(const QSize &size) const;
    // A picture's size scaled down, keeping its shape, to fit size.
    static QSize fitted(const QSize &picture, const QSize &size);

    QVector<Picture> pictures;
};
