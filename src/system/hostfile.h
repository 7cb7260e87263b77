#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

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
    // The file read in pieces through one buffer of pieceSize bytes, on the same conditions as
    // read(). consume(data, size, atEnd) gets what the buffer holds and answers how many bytes
    // it is done with; the rest comes again at the front of the next piece, and a buffer it
    // could use nothing of grows. atEnd marks the last piece; an answer below 0 stops early.
    static Result readPieces(const QString &path, qint64 limit, qsizetype pieceSize,
                             const std::function<qsizetype(const char *, qsizetype, bool)> &consume,
                             QString *reason = nullptr);
};
