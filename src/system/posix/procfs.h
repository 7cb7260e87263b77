#pragma once

#include <QString>
#include <QStringList>

// What Linux tells of processes through /proc, in one place: a macOS half would sit beside it.
class ProcFs
{
public:
    // The path the kernel gives an open descriptor now, whatever links led to it; empty when it
    // cannot be had or the entry is gone.
    static QString descriptorPath(int fd);
    // The running program's image, as the kernel names the file it was started from.
    static QString programPath();
    // A path that opens the running program's image itself, whatever happened to its name.
    static QString programImage();
    // A running process and its image names: the kernel's short name and the first argument's
    // file name, each as the process gives it (Wine names a process after its Windows program).
    struct Process
    {
        qint64 pid = 0;
        QStringList names;
    };
    static QList<Process> processes();
    // Whether the folder that the process's environment names by variable (else the process's
    // home folder joined with homeFallback) is the folder held by folderHandle, by file identity.
    // True when the environment cannot be read (another user's process): it may be.
    static bool environmentNamesFolder(qint64 pid, const QByteArray &variable,
                                       const QString &homeFallback, qintptr folderHandle);
};
