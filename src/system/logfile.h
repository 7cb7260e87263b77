#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A log file held open for appending. The elevated installer writes its log in folders that
// standard users control, so the file is opened without following a link, and the open handle
// (not the path) must be a regular file with one name, owned by the user running the program
// or an administrator; anything else is refused and nothing is written to it.
//
// Each platform implements it: a file descriptor on Linux, a handle on Windows.
class LogFile
{
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Opens the file, made when missing; error says why it cannot be used.
    bool open(const QString &path, QString *error);
    bool isOpen() const;
    void close();

    // Appends the bytes with one write, so that lines from other writers stay whole.
    bool append(const QByteArray &bytes, QString *error = nullptr);

private:
    qintptr handle = -1;
};
