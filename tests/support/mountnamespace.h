#pragma once

#include <QString>

// Mounts that only this test process sees (Linux, as root): a small file system that fills up,
// a folder made read-only in a way root respects. enter() must run before the process starts
// a thread; the mounts go with the process.
class MountNamespace
{
public:
    // Gives the process a private mount namespace; false where that is not allowed.
    static bool enter();
    static bool isEntered();
    // Why enter() failed, for a skip message.
    static QString failure();

    // A tmpfs of that many bytes over the folder.
    static bool mountSmallDisk(const QString &folder, qint64 bytes);
    // The folder bound onto itself read-only.
    static bool makeReadOnly(const QString &folder);
    // The source folder seen at the target folder as well.
    static bool bind(const QString &source, const QString &target);
    static bool unmount(const QString &folder);
};
