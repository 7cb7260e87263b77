#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A registry file of a Wine prefix (system.reg) in Wine's text format: read, queried, edited
// and written back. Key paths are relative to the file's root and "\"-separated
// ("Software\Adobe\Photoshop"); key and value names compare without regard to letter case,
// as the registry does.
class WineRegistry
{
public:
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

    // Reads the file. False, with a log line, when it is missing or not a Wine registry file.
    bool load(const QString &path);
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
    // Removes the key with its values and all keys below it; false when there was none.
    bool removeKey(const QString &key);

private:
    struct Key
    {
        QString path;            // as written in the file, unescaped
        QList<QByteArray> lines; // the key's lines as read, header line first
        bool edited = false;
    };
    int indexOf(const QString &key) const;

    QString filePath;
    QList<QByteArray> preamble; // lines before the first key
    QList<Key> keys;
};
