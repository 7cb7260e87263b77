#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Drawing functions for every picture the installer and the panel carry. Each returns a
// transparent ARGB image of exactly the requested size; nothing depends on chance or the clock.
namespace artwork {

QColor green();
QColor red();
QColor orange();
QColor darkGrey();
// The same colour with every channel scaled by factor: the hover and pressed shades.
QColor shade(const QColor &colour, qreal factor);

// The program mark: a white pen nib on a green rounded tile filling the whole size.
QImage icon(const QSize &size);
// The nib alone in one colour, for the panel's own small icons.
QImage nib(const QSize &size, const QColor &colour);
// "Pellmark" in a script face, fitted and centred.
QImage wordmark(const QSize &size, const QColor &colour);
// A pill with a bold white caption.
QImage pill(const QSize &size, const QColor &fill, const QString &caption);
// An underlined text link placed so that every state draws it at the same spot.
QImage link(const QSize &size, const QString &text, const QColor &colour);
// Striped pill bars: the grey track and the green fill that grows over it from the left.
QImage progressTrack(const QSize &size);
QImage progressFill(const QSize &size);
QImage tick(const QSize &size);
QImage noEntry(const QSize &size);
QImage magnifier(const QSize &size);

} // namespace artwork
