#include "payloadcopier.h"

#include "basephotoshoputil.h"
#include "listedfiles.h"
#include "pellmarkconfig.h"

#include <QDebug>
#include <QFileInfo>

#include <utility>

PayloadCopier::PayloadCopier(QSet<QString> &installedFiles)
    : installedFiles(installedFiles)
{}

QStringList PayloadCopier::variants(const PhotoshopInstall &install)
{
    const QString version = QString::number(install.version);
    return {QStringLiteral("common"), version,
            version + (install.is64Bit ? QStringLiteral("x64") : QStringLiteral("x86"))};
}

QSet<QString> PayloadCopier::plannedTargets(const QList<PhotoshopInstall> &installations)
{
    QSet<QString> targets;
    const auto collect = [&targets](const QDir &payload, const QString &target,
                                    auto &self) -> void {
        const QFileInfoList entries =
            payload.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QString path = target + QLatin1Char('/') + entry.fileName();
            if (entry.isDir())
                self(QDir(entry.absoluteFilePath()), path, self);
            else
                targets.insert(path);
        }
    };
    for (const PhotoshopInstall &install : installations) {
        if (!BasePhotoshopUtil::isCompatible(install) || install.extensionsPath.isEmpty())
            continue;
        const QString app = QDir(install.extensionsPath).absolutePath() + QLatin1Char('/') +
                            QStringLiteral(PELLMARK_APP_FOLDER);
        const QStringList names = variants(install);
        for (const QString &tree : {QStringLiteral(":/multiplatform/extension"),
                                    QStringLiteral(":/platform/extension")}) {
            for (const QString &variant : names)
                collect(QDir(tree + QLatin1Char('/') + variant), app, collect);
        }
    }
    return targets;
}

bool PayloadCopier::installVariants(const PhotoshopInstall &install, const QDir &payloadDir,
                                    const SafeFolder &target)
{
    const QStringList names = variants(install);
    for (const QString &variant : names) {
        if (!QFileInfo(payloadDir.filePath(variant)).isDir())
            continue;
        QDir source(payloadDir);
        source.cd(variant);
        if (!installDir(source, target))
            return false;
    }
    return true;
}

bool PayloadCopier::installDir(const QDir &payloadDir, const SafeFolder &target)
{
    const QFileInfoList entries =
        payloadDir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            // Made or entered without a link; a file in the way fails the copy.
            const SafeFolder sub = target.makeFolder(name);
            if (!sub.isValid()) {
                qCritical() << QStringLiteral("Unable to install %1").arg(target.filePath(name));
                return false;
            }
            if (!installDir(QDir(entry.absoluteFilePath()), sub))
                return false;
        } else {
            QFile file(entry.absoluteFilePath());
            if (!installFile(file, target, name)) {
                qCritical() << QStringLiteral("Unable to install %1").arg(target.filePath(name));
                return false;
            }
        }
    }
    return true;
}

bool PayloadCopier::installFile(QFile &payloadFile, const SafeFolder &target, const QString &name)
{
    const QString path = target.filePath(name);
    if (target.kind(name) != SafeFolder::Kind::Missing && !target.removeFile(name))
        return false;
    // Listed before it is written: whatever stands there from now on is this product's.
    installedFiles.insert(path);
    if (!payloadFile.open(QIODevice::ReadOnly))
        return false;
    SafeFolder::Digest written;
    const bool ok = target.copyFile(payloadFile, name, &written);
    payloadFile.close();
    if (!ok)
        return false;
    copied.insert(path, written.finished());
    sizes.insert(path, payloadFile.size());
    return true;
}

bool PayloadCopier::cleanupDir(const SafeFolder &dir)
{
    QStringList removed;
    const bool ok = dir.removeContents(&removed);
    for (const QString &path : std::as_const(removed)) {
        installedFiles.remove(path);
        copied.remove(path);
        sizes.remove(path);
    }
    return ok;
}

bool PayloadCopier::verify(const ListedFiles &listed) const
{
    bool ok = true;
    for (auto it = copied.cbegin(); it != copied.cend(); ++it) {
        // Read where it was written: through the run's folders, never through a link.
        ListedFiles::Path path;
        ProductRoots::State state = ProductRoots::State::Refused;
        const SafeFolder folder =
            listed.resolve(it.key(), &path) ? listed.openFolder(path, &state) : SafeFolder();
        SafeFolder::Digest read;
        if (!folder.isValid() || !folder.digest(path.names.last(), &read) || read != it.value()) {
            qCritical() << QStringLiteral("Unable to install %1").arg(it.key());
            ok = false;
        }
    }
    return ok;
}

qint64 PayloadCopier::writtenBytes() const
{
    qint64 bytes = 0;
    for (const qint64 size : sizes)
        bytes += size;
    return bytes;
}
