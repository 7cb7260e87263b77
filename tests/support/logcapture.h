#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects, while it lives, every diagnostic message as the line the log file would get
// ("Debug: ...", "Warning: ..."). Messages still reach the previous handler.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Whether some line equals text.
    bool contains(const QString &line) const;
    // How many lines start with prefix.
    int count(const QString &prefix) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex mutex;
    QStringList captured;
    QtMessageHandler previous = nullptr;
};
