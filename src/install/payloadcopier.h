#pragma once

#include "photoshopinstall.h"
#include "safefolder.h"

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
class PayloadCopier
{
public:
    // installedFiles: where every target path is recorded before it is written.
    explicit PayloadCopier(QSet<QString> &installedFiles);

    // The payload's sub-folders for this installation, in the order they are copied.
    static QStringList variants(const PhotoshopInstall &install);
    // Every target path that installing the payload for these installations may write.
    static QSet<QString> plannedTargets(const QList<PhotoshopInstall> &installations);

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
    QSet<QString> &installedFiles;
    QHash<QString, SafeFolder::Digest> copied; // target path -> what was written there
    QHash<QString, qint64> sizes;              // target path -> its size in bytes
};
