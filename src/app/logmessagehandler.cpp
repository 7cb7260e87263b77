#include "logmessagehandler.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <mutex>

namespace {

// Trivially destructible, so messages issued during process exit still find it.
QBasicMutex logMutex;
// Set once, before the first message, by the start-up; read under the lock.
QString *logCopyPath = nullptr;

void append(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}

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
    append(path, line);
    if (logCopyPath)
        append(*logCopyPath, line);
}

void setLogCopyPath(const QString &path)
{
    const std::lock_guard<QBasicMutex> lock(logMutex);
    // Kept to the end of the process: messages come until then.
    static QString copy;
    copy = path;
    logCopyPath = path.isEmpty() ? nullptr : &copy;
}
