#include "install/handover.h"

#include "platform/wine/wineprefix.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>

// Linux: a running program's file can be unlinked, so the original goes at once and the copy
// removes itself when it ends.

QString Handover::commonAppData()
{
    const WinePrefix prefix;
    return prefix.exists() ? prefix.hostPath(prefix.programDataPath()) : QString();
}

bool Handover::copyProgram(const SafeFolder &folder, const QString &name, QString *error)
{
    // The kernel's own name of the running image: no path that someone could swap.
    QFile source(QStringLiteral("/proc/self/exe"));
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Unable to read the running program: %1").arg(source.errorString());
        return false;
    }
    // O_CREAT | O_EXCL | O_NOFOLLOW: nothing that stands there is written through.
    if (!folder.copyFile(source, name, nullptr, SafeFolder::Mode::Executable)) {
        *error = folder.errorString();
        return false;
    }
    return true;
}

bool Handover::start(const SafeFolder &folder, const QString &name, const QStringList &arguments,
                     bool wait, int *exitCode, QString *error)
{
    const QString program = folder.filePath(name);
    if (!wait) {
        if (QProcess::startDetached(program, arguments, folder.path()))
            return true;
        *error = QStringLiteral("Unable to start %1").arg(program);
        return false;
    }
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.setWorkingDirectory(folder.path());
    copy.start(program, arguments);
    if (!copy.waitForStarted(-1)) {
        *error = QStringLiteral("Unable to start %1: %2").arg(program, copy.errorString());
        return false;
    }
    copy.waitForFinished(-1);
    // A copy that crashed did not finish the uninstall.
    *exitCode = copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : 1;
    return true;
}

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

void Handover::removeLeftovers()
{
    // Each copy removes itself as it ends.
}
