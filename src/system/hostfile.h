#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class SafeFolder;

// A file of the host that the elevated installer reads although a standard user may control it
// (a prefix's system.reg, a Photoshop.exe). It is opened without following a link in its own
// place and so that a named pipe cannot hold the installer, judged by the handle that was opened
// (a regular file, within its size limit), never by its path, and read through that handle.
// Each function takes the file by a path (links above it are followed) or as an entry of a
// folder held open.
class HostFile
{
public:
    enum class Result { Ok, Missing, NotAFile, TooLarge, Failed };

    // The whole file, when it is a regular file of at most limit bytes. Otherwise content is
    // empty and reason says why, for the log.
    static Result read(const QString &path, qint64 limit, QByteArray *content,
                       QString *reason = nullptr);
    static Result read(const SafeFolder &folder, const QString &name, qint64 limit,
                       QByteArray *content, QString *reason = nullptr);
    // At most its first size bytes, whatever its size, on the same conditions but the limit.
    static Result readStart(const QString &path, qint64 size, QByteArray *content,
                            QString *reason = nullptr);
    static Result readStart(const SafeFolder &folder, const QString &name, qint64 size,
                            QByteArray *content, QString *reason = nullptr);
    // The file read in pieces through one buffer of pieceSize bytes, on the same conditions as
    // read(). consume(data, size, atEnd) gets what the buffer holds and answers how many bytes
    // it is done with; the rest comes again at the front of the next piece, and a buffer it
    // could use nothing of grows. atEnd marks the last piece; an answer below 0 stops early.
    using Consumer = std::function<qsizetype(const char *, qsizetype, bool)>;
    static Result readPieces(const QString &path, qint64 limit, qsizetype pieceSize,
                             const Consumer &consume, QString *reason = nullptr);
    static Result readPieces(const SafeFolder &folder, const QString &name, qint64 limit,
                             qsizetype pieceSize, const Consumer &consume,
                             QString *reason = nullptr);
};
