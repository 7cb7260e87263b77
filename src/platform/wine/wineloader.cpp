/*
 * Chooses the Wine loader for a Windows program and the environment to run it in. candidates()
 * lists what is found on PATH (and, for wine64, in /usr/lib/wine); find() hands each in turn to
 * starts(), which runs it with --version and passes it only on a normal exit with code 0 within
 * ten seconds, and keeps the first that passes; environment() then names the prefix and, for a
 * wine64 loader, WINELOADER.
 */
#include "platform/wine/wineloader.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

QStringList WineLoader::candidates(bool is64BitProgram)
{
    QStringList loaders;
    // The list can be empty; with both found, wine64 stays first, so find() tries it before wine.
    if (is64BitProgram) {
        QString wine64 = QStandardPaths::findExecutable(QStringLiteral("wine64"));
        if (wine64.isEmpty())
            wine64 = QStandardPaths::findExecutable(QStringLiteral("wine64"),
                                                    {QStringLiteral("/usr/lib/wine")});
        if (!wine64.isEmpty())
            loaders << wine64;
    }
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (!wine.isEmpty())
        loaders << wine;
    return loaders;
}

QString WineLoader::find(bool is64BitProgram)
{
    const QStringList loaders = candidates(is64BitProgram);
    for (const QString &loader : loaders) {
        QString failure;
        if (starts(loader, &failure))
            return loader;
        qWarning() << QStringLiteral("%1 cannot run on this machine: %2").arg(loader, failure);
    }
    return QString();
}

bool WineLoader::starts(const QString &loader, QString *failure)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(loader, {QStringLiteral("--version")});
    bool ok = false;
    // A loader that cannot start at all fails at once; one that hangs is no use either.
    if (probe.waitForFinished(10000)) {
        ok = probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    } else if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
    }
    if (!ok && failure) {
        // A run with no output still splits into one empty string, so last() always has an
        // element; that empty text then falls through to the exit code below.
        const QStringList lines =
            QString::fromLocal8Bit(probe.readAll()).trimmed().split(QLatin1Char('\n'));
        *failure =
            probe.error() == QProcess::FailedToStart ? probe.errorString() : lines.last().trimmed();
        if (failure->isEmpty())
            *failure = QStringLiteral("exit code %1").arg(probe.exitCode());
    }
    return ok;
}

QProcessEnvironment WineLoader::environment(const QString &loader, const QString &prefixPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefixPath);
    // Wine starts its helpers through the loader it was started with.
    if (loader.endsWith(QLatin1String("/wine64")) || loader == QLatin1String("wine64"))
        environment.insert(QStringLiteral("WINELOADER"), loader);
    return environment;
}
