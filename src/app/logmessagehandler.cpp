#include "app/logmessagehandler.h"

#include "system/logfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// A log file in use and whether a failed write has been reported yet.
struct LogTarget
{
    LogFile file;
    QString path;
    bool writeFailureReported = false;
};

// Trivially destructible, so messages issued during process exit still find them: the targets
// are never deleted before the end, their files stay open until then.
QBasicMutex logMutex;
LogTarget *homeLog = nullptr; // opened by the first message
bool homeLogTried = false;
LogTarget *copyLog = nullptr;

// Standard error, not the log: the log is what failed.
void report(const QString &text)
{
    std::fputs((escapedControls(text) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

LogTarget *openTarget(const QString &path, QString *error)
{
    auto *target = new LogTarget;
    QString reason;
    if (!target->file.open(path, &reason)) {
        delete target;
        *error = QStringLiteral("Cannot use %1 as the log file: %2").arg(path, reason);
        return nullptr;
    }
    target->path = path;
    return target;
}

// Later lines try again: a disk that was full may have room by then.
void write(LogTarget *target, const QByteArray &line)
{
    QString error;
    if (!target || target->file.append(line, &error) || target->writeFailureReported)
        return;
    target->writeFailureReported = true;
    report(QStringLiteral("Cannot write to the log file %1: %2").arg(target->path, error));
}

} // namespace

QString escapedControls(const QString &text)
{
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (isControl(c))
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

QString unescapedBackslashes(const QString &message)
{
    // A quoted message doubles every backslash; a Windows path reads as the system writes it.
    if (message.size() < 2 || !message.startsWith(QLatin1Char('"')) ||
        !message.endsWith(QLatin1Char('"')) || !message.contains(QLatin1String("\\\\")))
        return message;
    QString text;
    text.reserve(message.size());
    for (int i = 0; i < message.size(); ++i) {
        text += message.at(i);
        if (message.at(i) == QLatin1Char('\\') && i + 1 < message.size() - 1 &&
            message.at(i + 1) == QLatin1Char('\\'))
            ++i;
    }
    return text;
}

QString processLine(const QString &line)
{
    // Runs that overlap write to the same log: each line says which process wrote it.
    static const QString prefix = QStringLiteral("[%1] ").arg(QCoreApplication::applicationPid());
    return prefix + line;
}

QString homeLogPath()
{
    return QDir::homePath() + QStringLiteral("/corvane-install.log");
}

bool isPlatformChatter(const char *category, const QString &message)
{
    // Qt's own categories ("qt.qpa.xcb", "qt.dbus.integration", ...), and the few lines Qt
    // writes without one about the session it found.
    if (category && std::strncmp(category, "qt.", 3) == 0)
        return true;
    for (const char *prefix : {"QStandardPaths: ", "QDBus", "QSocketNotifier: "}) {
        if (message.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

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

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // What Qt says about the desktop session is no warning about the run: kept for support at
    // debug level, with its category. Errors and fatal ones stay as they are.
    QString text = message;
    if ((type == QtWarningMsg || type == QtInfoMsg) &&
        isPlatformChatter(context.category, message)) {
        type = QtDebugMsg;
        if (context.category && std::strcmp(context.category, "default") != 0)
            text = QLatin1String(context.category) + QStringLiteral(": ") + message;
    }
    // Names in messages come from users: no line feed may split a line or forge another.
    const QByteArray line =
        processLine(logLine(type, escapedControls(unescapedBackslashes(text)))).toUtf8() + '\n';

    // One writer at a time, so lines from different threads never interleave.
    const std::lock_guard<QBasicMutex> lock(logMutex);
    if (!homeLogTried) {
        homeLogTried = true;
        QString error;
        homeLog = openTarget(homeLogPath(), &error);
        if (!homeLog)
            report(error);
    }
    write(homeLog, line);
    write(copyLog, line);
}

bool setLogCopyPath(const QString &path, QString *error)
{
    const std::lock_guard<QBasicMutex> lock(logMutex);
    delete copyLog;
    copyLog = nullptr;
    if (path.isEmpty())
        return true;
    QString reason;
    copyLog = openTarget(path, &reason);
    if (!copyLog) {
        report(reason);
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

void closeLogFiles()
{
    const std::lock_guard<QBasicMutex> lock(logMutex);
    delete homeLog;
    homeLog = nullptr;
    homeLogTried = false;
    delete copyLog;
    copyLog = nullptr;
}
