#include "scenes/sizediconengine.h"

#include <QImageReader>
#include <QPainter>

void SizedIconEngine::addFile(const QString &fileName, const QSize &size, QIcon::Mode mode,
                              QIcon::State state)
{
    // One picture per size serves every mode and state: a window icon has no others.
    Q_UNUSED(mode)
    Q_UNUSED(state)
    // Without a size, the picture's own from its header: its pixels are not read.
    const QSize found = size.isValid() ? size : QImageReader(fileName).size();
    if (!fileName.isEmpty() && found.isValid())
        pictures.append({fileName, found, QPixmap()});
}

int SizedIconEngine::bestFor(const QSize &size) const
{
    // As Qt's own engine picks: by area, the smallest that is at least as large, else the
    // largest.
    const auto area = [](const QSize &s) { return qint64(s.width()) * s.height(); };
    const qint64 wanted = area(size);
    int best = -1;
    for (int i = 0; i < pictures.size(); ++i) {
        if (best < 0) {
            best = i;
            continue;
        }
        const qint64 candidate = area(pictures.at(i).size);
        const qint64 chosen = area(pictures.at(best).size);
        if (candidate >= wanted ? chosen < wanted || candidate < chosen
                                : chosen < wanted && candidate > chosen)
            best = i;
    }
    return best;
}

QSize SizedIconEngine::fitted(const QSize &picture, const QSize &size)
{
    QSize fit = picture;
    if (fit.width() > size.width() || fit.height() > size.height())
        fit.scale(size, Qt::KeepAspectRatio);
    return fit;
}

QPixmap SizedIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode)
    Q_UNUSED(state)
    const int best = bestFor(size);
    if (best < 0)
        return QPixmap();
    Picture &picture = pictures[best];
    if (picture.pixmap.isNull())
        picture.pixmap = QPixmap(picture.fileName);
    const QSize fit = fitted(picture.pixmap.size(), size);
    if (picture.pixmap.isNull() || fit == picture.pixmap.size())
        return picture.pixmap;
    return picture.pixmap.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void SizedIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                            QIcon::State state)
{
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
}

QSize SizedIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode)
    Q_UNUSED(state)
    const int best = bestFor(size);
    return best < 0 ? QSize() : fitted(pictures.at(best).size, size);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
QList<QSize> SizedIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
#else
QList<QSize> SizedIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) const
#endif
{
    Q_UNUSED(mode)
    Q_UNUSED(state)
    QList<QSize> sizes;
    for (const Picture &picture : pictures)
        sizes.append(picture.size);
    return sizes;
}

QIconEngine *SizedIconEngine::clone() const
{
    return new SizedIconEngine(*this);
}

QString SizedIconEngine::key() const
{
    return QStringLiteral("SizedIconEngine");
}
