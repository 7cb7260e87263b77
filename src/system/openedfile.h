#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A file of the host read in place (a Photoshop.exe named by the registry): opened without
// following a link in its own place and without blocking (a named pipe cannot hold the run),
// judged a regular file of at most a given size by the handle that was opened, and read through
// that handle at any offset.
class OpenedFile
{
public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;

    // False, with reason, when the file is missing, a link, no regular file or larger than
    // limit bytes.
    bool open(const QString &path, qint64 limit, QString *reason = nullptr);
    bool isOpen() const { return handle != -1; }
    // Its size when it was opened.
    qint64 size() const { return fileSize; }
    // Exactly length bytes from offset; false when the file does not hold them.
    bool readAt(qint64 offset, qint64 length, QByteArray *data) const;

private:
    qintptr handle = -1;
    qint64 fileSize = -1;
};
