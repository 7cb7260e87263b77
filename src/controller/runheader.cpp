#include "controller/runheader.h"

#include "system/safefolder.h"

#include "controller/commandline.h"

#include <QCoreApplication>

namespace {

// An argument as a shell would need it: quoted when it holds a space or is empty.
QString shown(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')))
        return argument;
    return QLatin1Char('"') + argument + QLatin1Char('"');
}

QString currentUser()
{
    // The account the process runs as, whatever the environment says (su keeps USER).
    const QString user = SafeFolder::processUserName();
    if (!user.isEmpty())
        return user;
    for (const char *name : {"USER", "USERNAME"}) {
        const QString named = qEnvironmentVariable(name);
        if (!named.isEmpty())
            return named;
    }
    return QStringLiteral("?");
}

} // namespace

QString runHeader(const QDateTime &now, qint64 processId, const QString &user,
                  const CommandLine &options, const QStringList &arguments)
{
    QStringList command;
    for (const QString &argument : arguments)
        command.append(shown(argument));
    return QStringLiteral("Run %1, process %2, user %3, %4, %5: %6")
        .arg(logTime(now))
        .arg(processId)
        .arg(user, options.uninstall ? QStringLiteral("uninstall") : QStringLiteral("install"),
             options.quiet ? QStringLiteral("quiet") : QStringLiteral("window"),
             command.join(QLatin1Char(' ')));
}

QString runHeader(const CommandLine &options, const QStringList &arguments)
{
    return runHeader(QDateTime::currentDateTime(), QCoreApplication::applicationPid(),
                     currentUser(), options, arguments);
}

QString logTime(const QDateTime &moment)
{
    // With its offset, so that lines of machines in other time zones compare.
    return moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
