#pragma once

#include <QStringList>

class QGraphicsScene;

// One line per item of a page, in drawing order from the bottom, such as
//   Pixmap 316x57 at -158,180
//   Button install at 0,380 hidden
//   LinkTextItem "Installation process failed." centred at 400 #ff6e6e flags 5 external links
// "centred" stands for an x that centres the item's bounding rectangle on x = 0 with the
// truncation the pages use; a text item that is not centred shows its x as well.
QStringList describePage(const QGraphicsScene *page);
