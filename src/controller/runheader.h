#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class CommandLine;

// The line that opens every run in the log, for support: when (local time, ISO 8601 with
// milliseconds and the offset), which process, which user, what the run does and its command
// line, as in
//   Run 2024-05-02T14:03:11.250+02:00, process 4242, user anna, install, window:
//   pellmark-installer /allusers
QString runHeader(const QDateTime &now, qint64 processId, const QString &user,
                  const CommandLine &options, const QStringList &arguments);
// The same for this process, now.
QString runHeader(const CommandLine &options, const QStringList &arguments);
// A moment as the run line gives it: local time, ISO 8601 with milliseconds and the offset.
QString logTime(const QDateTime &moment);
