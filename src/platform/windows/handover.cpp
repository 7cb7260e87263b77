#include "install/handover.h"

#include <QDebug>
#include <QDir>

// Windows: a running program's file cannot be deleted, but it can be renamed on its volume. The
// original moves into the copy's folder, and the copy, its folder and the original go at the
// next restart; a later run removes what is left of such folders before that.

bool Handover::removeOriginal(const SafeFolder &dataFolder, const QString &name)
{
    if (dataFolder.kind(name) == SafeFolder::Kind::Missing)
        return true;
    if (dataFolder.removeFile(name)) {
        qDebug() << QStringLiteral("Removed the uninstaller %1").arg(dataFolder.filePath(name));
        return true;
    }
    const QString refusal = dataFolder.errorString();
    if (!own.isValid()) {
        qWarning() << refusal;
        return false;
    }
    // It still runs: out of the data folder into this copy's, on the same volume as a rule,
    // under a random name, as the copy's own: both go at restart by their paths.
    if (!dataFolder.moveTo(name, own,
                           randomName(QStringLiteral("original-"), QStringLiteral(".exe")))) {
        qWarning() << QStringLiteral("%1; unable to move it away: %2")
                          .arg(refusal, dataFolder.errorString());
        return false;
    }
    qDebug() << QStringLiteral("Moved the running uninstaller %1 to %2 (%3)")
                    .arg(dataFolder.filePath(name), QDir::toNativeSeparators(own.finalPath()),
                         refusal);
    return true;
}

void Handover::removeOwnFolder()
{
    if (!own.isValid())
        return;
    // The copy and the original moved here: only the system and administrators write here.
    const QStringList names = own.entries();
    for (const QString &name : names) {
        if (!own.removeAtRestart(name))
            qWarning() << own.errorString();
    }
    if (!own.removeAtRestart(QString()))
        qWarning() << own.errorString();
    qDebug() << QStringLiteral("The hand-over folder %1 goes at the next restart")
                    .arg(QDir::toNativeSeparators(own.finalPath()));
}
