#pragma once

#include <QString>
#include <Qt>

class QObject;

// Sends a page the key events a view hands on, by name: "Return", "Enter" (keypad), "Space",
// "Tab", "Backtab" (Shift+Tab), "Escape", "A", "Left".
namespace SceneKeys {

Qt::Key key(const QString &name);
Qt::KeyboardModifiers modifiers(const QString &name);
void press(QObject *target, const QString &name, bool autoRepeat = false);
void release(QObject *target, const QString &name);
// Presses and releases each of the space-separated names in turn.
void type(QObject *target, const QString &names);

} // namespace SceneKeys
