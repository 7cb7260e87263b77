#pragma once

#include "platform/wine/registry/wineregformat.h"
#include "platform/wine/registry/wineregkeys.h"
#include "system/hostfile.h"
#include "system/safefolder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// A registry file of a Wine prefix (system.reg) in Wine's text format: read, queried, edited
// and written back. Key paths are relative to the file's root and "\"-separated
// ("Software\Adobe\Photoshop"); key and value names compare without regard to letter case,
// as the registry does.
class WineRegistry
{
public:
    // A registry larger than this is not a prefix's system.reg (real ones are a few MB).
    static constexpr qint64 maxFileSize = 256 * 1024 * 1024;

    // Registry value types, as Windows numbers them.
    enum Type : quint32 {
        None = 0,
        String = 1,       // REG_SZ
        ExpandString = 2, // REG_EXPAND_SZ
        Binary = 3,       // REG_BINARY
        DWord = 4,        // REG_DWORD
        MultiString = 7,  // REG_MULTI_SZ
    };

    struct Value
    {
        quint32 type = None;
        QByteArray data; // the bytes Windows would return: UTF-16LE with terminator for strings
    };

    // Reads the file. False, with a log line, when it is missing, no regular file, larger than
    // maxFileSize or not a Wine registry file.
    bool load(const QString &path);
    // The same for the file of that name in a folder held open; save() writes it there.
    bool load(const SafeFolder &folder, const QString &name);
    // Whether the last load() failed because nothing stands at the path: a prefix without a
    // registry, unlike one whose registry cannot be read.
    bool isMissing() const;
    // Logs why an opened registry file cannot be read, as load() does; true for Ok. Sets
    // *missing when nothing stands at the path.
    static bool opened(const QString &path, HostFile::Result result, const QString &reason,
                       bool *missing);
    // Writes the file back atomically; lines of keys that were not edited stay as they were.
    bool save();

    QString path() const;
    // The "#arch=" of the file ("win32", "win64"), empty when it names none.
    QString architecture() const;

    bool hasKey(const QString &key) const;
    // Names of the direct sub-keys, in the order Windows enumerates them.
    QStringList subKeys(const QString &key) const;
    bool value(const QString &key, const QString &name, Value *value) const;

    // Sets a REG_SZ value, creating the key when needed.
    void setString(const QString &key, const QString &name, const QString &text);
    // Sets a REG_DWORD value, creating the key when needed.
    void setDword(const QString &key, const QString &name, quint32 number);
    // Removes the key with its values and all keys below it; false when there was none.
    bool removeKey(const QString &key);
    // The modification time later edits write; the time of each edit otherwise.
    void setStamp(const WineRegFormat::Stamp &stamp);

private:
    // One key line with the lines that follow it up to the next key line. Untouched blocks stay
    // byte ranges of the file as read, so saving writes them back exactly.
    struct Block
    {
        int node = -1;
        qsizetype begin = 0;
        qsizetype end = 0;
        QByteArray text; // the block's bytes once edited or added
        bool edited = false;
        bool added = false;
        bool removed = false;
    };
    bool parse();
    void clear();
    const char *blockData(const Block &block, qsizetype *size) const;
    int addBlock(int node, const QByteArray &text);
    void setData(const QString &key, const QString &name, const QByteArray &data);
    void editBlock(int block, const QString &name, const QByteArray &valueData);
    WineRegFormat::Stamp stamp() const;

    SafeFolder folder; // the file was read from, and is saved to
    QString fileName;
    QString filePath;
    QString arch;
    QByteArray content;
    qsizetype preambleEnd = 0;
    QVector<Block> blocks;
    QVector<int> order; // blocks in file order
    WineRegKeys keys;
    bool missing = false;
    WineRegFormat::Stamp fixedStamp;
    bool hasFixedStamp = false;
};
