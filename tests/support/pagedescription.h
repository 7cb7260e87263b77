#pragma once

#include <QStringList>

class QGraphicsScene;

// One line per item of a page, in drawing order from the bottom, such as
//   Pixmap 316x57 at -158,180
//   Button install at 0,380 hidden
//   LinkTextItem "Installation process failed." centred at 400 #ff6e6e flags 5 external links
//   QGraphicsTextItem "All done!" centred at 200 #111111 18px bold
// "centred" stands for an x that centres the item's bounding rectangle on x = 0 with the
// truncation the pages use; a text item that is not centred shows its x as well, and one whose
// markup sizes or weights all of it shows that.
QStringList describePage(const QGraphicsScene *page);
