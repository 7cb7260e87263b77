#pragma once

#include "platform/wine/registry/wineregformat.h"
#include "platform/wine/registry/wineregscan.h"
#include "system/safefolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// One key of a registry file (system.reg) edited without reading the file into a tree: values
// set on the key, which gets its key line when missing, or the key removed with its values and
// every key below it. The file is read once through one small buffer, checked as
// WineRegistry::load() checks it and copied into the new file that replaces it, the key's lines
// replaced, added or left out as they pass: what is written is what was checked. A file that
// is not in the order Wine writes (a key in two blocks, keys out of order) or a block of the key
// larger than a few pieces is read twice instead: first to find the places the edit touches,
// then to copy it, compared with the first reading. Either way the new file holds what
// WineRegistry::save() writes after the same edits, byte for byte.
class WineRegEdit
{
public:
    explicit WineRegEdit(const QString &key);

    // A REG_SZ value to set; the edits apply in the order they are made, as on the tree.
    void setString(const QString &name, const QString &text);
    // A REG_DWORD value to set.
    void setDword(const QString &name, quint32 number);
    // Removes the key with its values and all keys below it instead.
    void removeKey();

    // The modification time the edit writes; the time apply() starts otherwise.
    void setStamp(const WineRegFormat::Stamp &stamp);
    // The size of the buffer the file is read through; tests put its boundaries anywhere.
    void setPieceSize(qsizetype size);
    // How wide the file's bytes are compared; the widest the build targets by default.
    void setScanLevel(WineRegScan::Level level);

    enum class Result {
        Written,    // the file was replaced
        NoKey,      // there is no such key to remove; nothing was written
        Unreadable, // missing, no regular file, too large or malformed: logged as load() logs it
        Unwritable, // logged as save() logs it; the file is as it was
    };
    // Edits the file of that name in a folder held open.
    Result apply(const SafeFolder &folder, const QString &name);
    // Whether the last apply() found nothing at the name.
    bool isMissing() const;
    // The file's path, for the log.
    QString path() const;

private:
    struct Value
    {
        QString name;
        QByteArray data; // what follows "=" on its line
    };

    QString key;
    QVector<Value> values;
    bool removing = false;
    bool hasStamp = false;
    WineRegFormat::Stamp stamp;
    qsizetype pieceSize = 256 * 1024;
    WineRegScan::Level scanLevel = WineRegScan::best();
    QString filePath;
    bool missing = false;
};
