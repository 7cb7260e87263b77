#pragma once

#include <QString>
#include <QtGlobal>

// Writes every diagnostic message as one line to "corvane-install.log" in the home folder.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Writes every message to that file as well (an empty path: no copy).
void setLogCopyPath(const QString &path);

// The line written for a message of that type, without its line feed.
QString logLine(QtMsgType type, const QString &message);
