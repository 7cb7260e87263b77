#include "scenekeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMap>

namespace SceneKeys {

Qt::Key key(const QString &name)
{
    static const QMap<QString, Qt::Key> keys = {
        {QStringLiteral("Return"), Qt::Key_Return},
        {QStringLiteral("Enter"), Qt::Key_Enter},
        {QStringLiteral("Space"), Qt::Key_Space},
        {QStringLiteral("Tab"), Qt::Key_Tab},
        {QStringLiteral("Backtab"), Qt::Key_Backtab},
        {QStringLiteral("Escape"), Qt::Key_Escape},
        {QStringLiteral("A"), Qt::Key_A},
        {QStringLiteral("Left"), Qt::Key_Left},
    };
    return keys.value(name, Qt::Key_unknown);
}

Qt::KeyboardModifiers modifiers(const QString &name)
{
    if (name == QLatin1String("Backtab"))
        return Qt::ShiftModifier;
    if (name == QLatin1String("Enter"))
        return Qt::KeypadModifier;
    return Qt::NoModifier;
}

namespace {
void send(QObject *target, QEvent::Type type, const QString &name, bool autoRepeat)
{
    const QString text = name == QLatin1String("Space") ? QStringLiteral(" ") : QString();
    QKeyEvent event(type, key(name), modifiers(name), text, autoRepeat);
    event.setAccepted(false);
    QCoreApplication::sendEvent(target, &event);
}
} // namespace

void press(QObject *target, const QString &name, bool autoRepeat)
{
    send(target, QEvent::KeyPress, name, autoRepeat);
}

void release(QObject *target, const QString &name)
{
    send(target, QEvent::KeyRelease, name, false);
}

void type(QObject *target, const QString &names)
{
    const QStringList all = names.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &name : all) {
        press(target, name);
        release(target, name);
    }
}

} // namespace SceneKeys
