#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A file of the host that the elevated installer reads although a standard user controls it
// (a prefix's system.reg). It is opened so that a named pipe cannot hold the installer, judged by
// the handle that was opened, never by its path, and read through that handle.
class HostFile
{
public:
    enum class Result { Ok, Missing, NotAFile, TooLarge, Failed };

    // The whole file, when what path names (links followed) is a regular file of at most limit
    // bytes. Otherwise content is empty and reason says why, for the log.
    static Result read(const QString &path, qint64 limit, QByteArray *content,
                       QString *reason = nullptr);
    // At most its first size bytes, whatever its size, on the same conditions but the limit.
    static Result readStart(const QString &path, qint64 size, QByteArray *content,
                            QString *reason = nullptr);
};
