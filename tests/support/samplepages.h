#pragma once

#include <QStringList>

class BaseScene;
class QObject;

// Every page of the installer built as the window builds it, with the window's texts and the
// product's addresses, in the states a user meets: for tests and for pictures of the pages.
namespace SamplePages {

// "install", "install-progress-1", ..., "not-compatible".
QStringList names();
// A new page with parent, or null for an unknown name.
BaseScene *make(const QString &name, QObject *parent = nullptr);

} // namespace SamplePages
