#include "install/handover.h"

#include <QDebug>

// Linux: a running program's file can be unlinked, so the original goes at once and the copy
// removes itself when it ends.

bool Handover::removeOriginal(const SafeFolder &dataFolder, const QString &name)
{
    if (dataFolder.kind(name) == SafeFolder::Kind::Missing)
        return true;
    if (!dataFolder.removeFile(name)) {
        qWarning() << dataFolder.errorString();
        return false;
    }
    qDebug() << QStringLiteral("Removed the uninstaller %1").arg(dataFolder.filePath(name));
    return true;
}

void Handover::removeOwnFolder()
{
    if (!own.isValid())
        return;
    if (!own.removeFile(programName))
        qWarning() << own.errorString();
    own = SafeFolder();
    if (!temp.removeFolder(ownName))
        qWarning() << temp.errorString();
    temp = SafeFolder();
}
