#include "install/handover.h"

#include "install/datafolder.h"
#include "pellmarkconfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString appFolder = QStringLiteral(PELLMARK_APP_FOLDER);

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

bool Handover::handOver(const QStringList &arguments, bool wait, int *exitCode)
{
    const QString appData = commonAppData();
    if (appData.isEmpty())
        return false;
    const QString uninstaller = DataFolder::uninstallerName();
    // Let go before the copy starts: it removes the folder.
    if (!SafeFolder::open(appData).folder(appFolder).isRunningProgram(uninstaller))
        return false;

    // Without a temporary folder Qt answers an empty path, which would mean the current folder.
    const QString tempPath = QDir::tempPath();
    temp = QDir::isRelativePath(tempPath) ? SafeFolder() : SafeFolder::open(tempPath);
    if (!temp.isValid())
        return fallBack(QStringLiteral("no temporary folder"));
    own = makeFolder(temp, &ownName);
    if (!own.isValid())
        return fallBack(temp.errorString());
    // Windows removes the copy at the next restart by its path, through a folder that a user
    // could replace with a link meanwhile: under a random name, no other file is reached.
    programName = randomName(QStringLiteral("uninstall-"), QStringLiteral(".exe"));
    const QString program = QDir::toNativeSeparators(own.filePath(programName));
    QString error;
    if (copyProgram(own, programName, &error)) {
        qDebug() << QStringLiteral("Handing the uninstall over to %1").arg(program);
        if (start(own, programName, arguments.mid(1) << copySwitch(), wait, exitCode, &error)) {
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
    }
    own.removeFile(programName);
    own = SafeFolder(); // a folder held open cannot be removed on Windows
    temp.removeFolder(ownName);
    return fallBack(error);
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
    QStringList quoted;
    for (const QString &argument : arguments) {
        if (!argument.isEmpty() &&
            !argument.contains(QRegularExpression(QStringLiteral("[ \t\"]")))) {
            quoted.append(argument);
            continue;
        }
        // Backslashes count only before a quote: doubled there, and before the closing quote.
        QString text = QStringLiteral("\"");
        int backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            if (c == QLatin1Char('"')) {
                text += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            } else {
                text += QString(backslashes, QLatin1Char('\\'));
            }
            backslashes = 0;
            text += c;
        }
        text += QString(backslashes * 2, QLatin1Char('\\'));
        text += QLatin1Char('"');
        quoted.append(text);
    }
    return quoted.join(QLatin1Char(' '));
}

bool Handover::holdOwnFolder()
{
    const QFileInfo self(QCoreApplication::applicationFilePath());
    const QString folderPath = self.path();
    const QString name = QFileInfo(folderPath).fileName();
    temp = SafeFolder::open(QFileInfo(folderPath).path());
    own = name.startsWith(folderPrefix()) ? temp.folder(name) : SafeFolder();
    if (!own.isValid() || !own.isProtected() || !own.isRunningProgram(self.fileName())) {
        qWarning() << QStringLiteral("Not running from a hand-over folder: %1 stays")
                          .arg(QDir::toNativeSeparators(self.filePath()));
        own = SafeFolder();
        temp = SafeFolder();
        return false;
    }
    ownName = name;
    programName = self.fileName();
    return true;
}
