/*
 * While an instance lives, every Qt log message is recorded as its log-file line and then passed
 * on to the handler that was installed before. Only one capture is active at a time, through a
 * file-wide pointer. A mutex guards the list so that messages logged from other threads can be
 * recorded.
 */
#include "logcapture.h"

#include "app/logmessagehandler.h"

#include <QMutexLocker>

namespace {
LogCapture *active = nullptr;
}

LogCapture::LogCapture()
{
    // The pointer is set before the handler is installed, so the first message routed here already
    // finds the capture.
    active = this;
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = active;
    if (!capture)
        return;
    {
        QMutexLocker lock(&capture->mutex);
        // As the log file has it, without the process prefix.
        capture->captured.append(logLine(type, unescapedBackslashes(message)));
    }
    // The message is forwarded unchanged once the lock is released.
    if (capture->previous)
        capture->previous(type, context, message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::contains(const QString &line) const
{
    return lines().contains(line);
}

int LogCapture::count(const QString &prefix) const
{
    int n = 0;
    const QStringList all = lines();
    for (const QString &line : all)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}
