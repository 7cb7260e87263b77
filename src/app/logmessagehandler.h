#pragma once

#include <QString>
#include <QtGlobal>

// Writes every diagnostic message as one line to "corvane-install.log" in the home folder. The
// file is opened once, by the first message, and only used when LogFile accepts it; a file that
// cannot be used, or a write that fails, is reported once on standard error.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Writes every message to that file as well (an empty path: no copy). False, with the reason in
// error (also reported on standard error), when that file cannot be used: then there is no copy.
bool setLogCopyPath(const QString &path, QString *error = nullptr);

// The log file in the home folder, "corvane-install.log".
QString homeLogPath();

// Whether a message is Qt's own talk about the desktop session (its "qt.*" categories: the
// platform plug-in, D-Bus, ...; a missing XDG_RUNTIME_DIR): the handler logs those warnings at
// debug level, so that the run's own warnings stand out.
bool isPlatformChatter(const char *category, const QString &message);

// Closes both files; the next message opens the home log again.
void closeLogFiles();

// The line written for a message of that type, without its line feed. The handler passes the
// message through unescapedBackslashes() and escapedControls() first, and writes the line after
// processLine()'s prefix.
QString logLine(QtMsgType type, const QString &message);

// A quoted message (as qDebug() << QString gives it) with its doubled backslashes single again:
// paths read as the system writes them.
QString unescapedBackslashes(const QString &message);

// The line as the file gets it: after this process's id ("[4242] Debug: ..."), so that runs
// writing to one log at once can be told apart.
QString processLine(const QString &line);

// The text with every control character (below 0x20, and 0x7f) written as "\xNN".
QString escapedControls(const QString &text);
