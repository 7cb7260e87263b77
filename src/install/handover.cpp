#include "install/handover.h"

#include "install/datafolder.h"
#include "pellmarkconfig.h"
#include "system/programstart.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

bool fallBack(const QString &why)
{
    qWarning()
        << QStringLiteral("Unable to hand the uninstall over (%1); uninstalling in place").arg(why);
    return false;
}

} // namespace

QString Handover::copySwitch()
{
    return QStringLiteral("/handedover");
}

QString Handover::folderPrefix()
{
    return QStringLiteral("pellmark-uninstall-");
}

bool Handover::handOver(const DataFolder::Place &data, const QStringList &arguments, bool wait,
                        int *exitCode)
{
    const QString uninstaller = DataFolder::uninstallerName();
    // Let go before the copy starts: it removes the folder.
    if (!data.parent.isValid() || !data.parent.folder(data.name).isRunningProgram(uninstaller))
        return false;

    QString why;
    temp = openTemporary(&why);
    if (!temp.isValid())
        return fallBack(
            QStringLiteral("no temporary folder only an administrator can change: %1").arg(why));
    own = makeFolder(temp, &ownName);
    if (!own.isValid())
        return fallBack(temp.errorString());
    // Windows removes the copy at the next restart by its path, through a folder that a user
    // could replace with a link meanwhile: under a random name, no other file is reached.
    programName = randomName(QStringLiteral("uninstall-"), QStringLiteral(".exe"));
    const QString program = QDir::toNativeSeparators(own.filePath(programName));
    QString error;
    // A later run tells this folder from a leftover by the mark, which the copy inherits.
    if (own.markInUse() && copyProgram(own, programName, &error)) {
        qDebug() << QStringLiteral("Handing the uninstall over to %1").arg(program);
        if (own.startProgram(programName, arguments.mid(1) << copySwitch(), wait, exitCode)) {
            if (wait) {
                qDebug() << QStringLiteral("The uninstall's copy ended with exit code %1")
                                .arg(*exitCode);
                // The copy has ended: what it could not remove while running goes now where
                // the system lets it (on Windows the rest goes at the next restart).
                if (own.kind(programName) == SafeFolder::Kind::File)
                    own.removeFile(programName);
                if (own.entries().isEmpty()) {
                    own = SafeFolder();
                    temp.removeFolder(ownName);
                }
            }
            return true;
        }
        error = own.errorString();
    } else if (error.isEmpty()) {
        error = own.errorString();
    }
    own.removeFile(programName);
    own = SafeFolder(); // a folder held open cannot be removed on Windows
    temp.removeFolder(ownName);
    return fallBack(error);
}

SafeFolder Handover::openTemporary(QString *reason)
{
    return SafeFolder::openTemporary(QStringLiteral(PELLMARK_APP_FOLDER "-temp"), reason);
}

bool Handover::copyProgram(const SafeFolder &folder, const QString &name, QString *error)
{
    // O_CREAT | O_EXCL | O_NOFOLLOW, CREATE_NEW: nothing that stands there is written through.
    if (folder.copyRunningProgram(name))
        return true;
    *error = folder.errorString();
    return false;
}

QString Handover::randomName(const QString &prefix, const QString &suffix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = prefix;
    for (int i = 0; i < 8; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(36)]);
    return name + suffix;
}

SafeFolder Handover::makeFolder(const SafeFolder &temp, QString *name)
{
    name->clear();
    // Another name after a clash, a few times: a name standing there may be someone's trap.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString candidate = randomName(folderPrefix(), QString());
        SafeFolder folder = temp.makePrivateFolder(candidate);
        if (folder.isValid() && folder.isProtected()) {
            *name = candidate;
            return folder;
        }
        if (folder.isValid() || temp.kind(candidate) == SafeFolder::Kind::Missing)
            break; // not a clash: the folder cannot be made as it must be
    }
    return SafeFolder();
}

QString Handover::windowsCommandLine(const QStringList &arguments)
{
    return ProgramStart::windowsCommandLine(arguments);
}

bool Handover::holdOwnFolder()
{
    const QString self = QDir::fromNativeSeparators(QCoreApplication::applicationFilePath());
    const QString folderPath = self.section(QLatin1Char('/'), 0, -2);
    const QString name = folderPath.section(QLatin1Char('/'), -1);
    const QString file = self.section(QLatin1Char('/'), -1);
    // The place the original chose by the same rule; the running program must be in it.
    temp = openTemporary();
    own = name.startsWith(folderPrefix()) &&
                  folderPath.section(QLatin1Char('/'), 0, -2)
                          .compare(temp.finalPath(), SafeFolder::nameCase()) == 0
              ? temp.folder(name)
              : SafeFolder();
    if (!own.isValid() || !own.isProtected() || !own.isRunningProgram(file)) {
        qWarning() << QStringLiteral("Not running from a hand-over folder: %1 stays")
                          .arg(QDir::toNativeSeparators(self));
        own = SafeFolder();
        temp = SafeFolder();
        return false;
    }
    ownName = name;
    programName = file;
    return true;
}

void Handover::removeLeftovers()
{
    const SafeFolder temp = openTemporary();
    if (!temp.isValid())
        return;
    // A running copy's own folder stays; it goes when the copy ends.
    const QString running = QDir::fromNativeSeparators(QCoreApplication::applicationFilePath())
                                .section(QLatin1Char('/'), -2, -2);
    static const QRegularExpression pattern(QStringLiteral("^%1[a-z0-9]{8}$").arg(folderPrefix()),
                                            QRegularExpression::CaseInsensitiveOption);
    const QStringList names = temp.entries();
    for (const QString &name : names) {
        if (!pattern.match(name).hasMatch() || name.compare(running, Qt::CaseInsensitive) == 0)
            continue;
        SafeFolder leftover = temp.folder(name);
        // Only folders nobody but the system and administrators (this process's user) could
        // have made or changed, and that no program still runs from.
        if (!leftover.isValid() || !leftover.isProtected() || leftover.isInUse())
            continue;
        bool removed = leftover.removeContents();
        leftover = SafeFolder(); // a folder held open cannot be removed
        removed = removed && temp.removeFolder(name);
        if (removed)
            qDebug() << QStringLiteral("Removed the hand-over folder %1 an earlier uninstall left")
                            .arg(temp.filePath(name));
    }
}
