#include "logmessagehandler.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <mutex>

namespace {

// Trivially destructible, so messages issued during process exit still find it.
QBasicMutex logMutex;

} // namespace

QString logLine(QtMsgType type, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: %1").arg(message);
    case QtInfoMsg:
        return QStringLiteral("Info: %1").arg(message);
    case QtWarningMsg:
        return QStringLiteral("Warning: %1").arg(message);
    case QtCriticalMsg:
        return QStringLiteral("Critical: %1").arg(message);
    case QtFatalMsg:
        return QStringLiteral("Fatal: %1").arg(message);
    }
    return QString();
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const QByteArray line = logLine(type, message).toUtf8() + '\n';
    const QString path = QDir(QDir::homePath()).filePath(QStringLiteral("corvane-install.log"));

    // One writer at a time, so lines from different threads never interleave.
    const std::lock_guard<QBasicMutex> lock(logMutex);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}
