#pragma once

#include "photoshop/photoshopinstall.h"
#include "system/safefolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class ListedFiles;

// Copying the embedded payload into an application folder: the variants a Photoshop takes,
// folders and files, the clean-up, what was written (for the list) and whether it still holds.
//
// A second thread unpacks the payload's files ahead of the copy, in order, while the calling
// thread writes and checks the one before; what it holds unpacked stays within unpackBudget
// (or one file larger than that).
class PayloadCopier
{
public:
    // installedFiles: where every target path is recorded before it is written.
    explicit PayloadCopier(QSet<QString> &installedFiles);

    // The payload's sub-folders for this installation, in the order they are copied.
    static QStringList variants(const PhotoshopInstall &install);
    // Every target path that installing the payload for these installations (those the run
    // installs into) may write.
    static QSet<QString> plannedTargets(const QList<PhotoshopInstall> &installations);

    // The unpacked bytes that may wait for their copy at once; a larger file waits alone.
    static constexpr qint64 unpackBudget = 1024 * 1024;

    bool installVariants(const PhotoshopInstall &install, const QDir &payloadDir,
                         const SafeFolder &target);
    bool installDir(const QDir &payloadDir, const SafeFolder &target);
    bool installFile(QFile &payloadFile, const SafeFolder &target, const QString &name);
    bool cleanupDir(const SafeFolder &dir);
    // Whether every file copied still holds what was written to it, read through listed.
    bool verify(const ListedFiles &listed) const;
    // The bytes this run's copies hold.
    qint64 writtenBytes() const;
    // Forgets what was copied: a new run starts.
    void clear()
    {
        copied.clear();
        sizes.clear();
    }

private:
    class Unpacker;

    // Copies the content of the payload folders, one after the other, into target.
    bool copy(const QList<QDir> &payloadDirs, const SafeFolder &target);
    // Clears the name in target and lists its path: whatever stands there from now on is this
    // product's.
    bool claim(const SafeFolder &target, const QString &name, const QString &path);
    // path: target's path of name, one string shared by the list and the copies.
    bool write(QIODevice &source, const SafeFolder &target, const QString &name,
               const QString &path, qint64 size);

    QSet<QString> &installedFiles;
    QHash<QString, SafeFolder::Written> copied; // target path -> what was written there
    QHash<QString, qint64> sizes;               // target path -> its size in bytes
};
