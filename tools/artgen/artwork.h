#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Drawing functions for every picture the installer and the panel carry. Each returns a
// transparent ARGB image of exactly the requested size; nothing depends on chance or the clock.
// The pictures of the pages also come at a scale: the same drawing at scale times the pixels,
// for screens with that many device pixels per logical pixel.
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
QImage wordmark(const QSize &size, const QColor &colour, int scale = 1);
// A pill with a bold white caption.
QImage pill(const QSize &size, const QColor &fill, const QString &caption, int scale = 1);
// An underlined text link placed so that every state draws it at the same spot.
QImage link(const QSize &size, const QString &text, const QColor &colour, int scale = 1);
// Striped pill bars: the grey track and the green fill that grows over it from the left.
QImage progressTrack(const QSize &size, int scale = 1);
QImage progressFill(const QSize &size, int scale = 1);
QImage tick(const QSize &size, int scale = 1);
QImage noEntry(const QSize &size, int scale = 1);
QImage magnifier(const QSize &size, int scale = 1);

} // namespace artwork
