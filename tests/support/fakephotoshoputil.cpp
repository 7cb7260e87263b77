/*
 * Stands in for the platform's Photoshop queries with answers drawn from its fields. Registry
 * reads always fail. Every file reports version fileVersion.0 and a 64-bit binary type. The
 * process list holds Photoshop.exe only while running is set. Launches and file dialogs are
 * recorded for the test to inspect.
 */
#include "fakephotoshoputil.h"

FakePhotoshopUtil::FakePhotoshopUtil(const QString &appDataFolder, QObject *parent)
    : BasePhotoshopUtil(parent)
    , appDataFolder(appDataFolder)
{}

bool FakePhotoshopUtil::launch(const PhotoshopInstall &install)
{
    launched.append(install);
    return true;
}

QString FakePhotoshopUtil::commonFilesDir()
{
    return QString();
}

QString FakePhotoshopUtil::userAppDataDir()
{
    return appDataFolder;
}

bool FakePhotoshopUtil::is64BitWindows()
{
    return true;
}

QString FakePhotoshopUtil::windowsVersion()
{
    return QStringLiteral("(test)");
}

bool FakePhotoshopUtil::readRegistrySubKeys(const QString &, quint32, QStringList *)
{
    return false;
}

bool FakePhotoshopUtil::readRegistryString(const QString &, const QString &, QString *, quint32)
{
    return false;
}

// The path is ignored, so every executable the code under test inspects gets the same version.
BasePhotoshopUtil::VersionInfo FakePhotoshopUtil::readFileVersion(const QString &, int *major,
                                                                  int *minor)
{
    *major = fileVersion;
    *minor = 0;
    return VersionInfo::Ok;
}

bool FakePhotoshopUtil::readBinaryType(const QString &, quint32 *type)
{
    *type = Scs64BitBinary;
    return true;
}

QStringList FakePhotoshopUtil::runningProcessNames()
{
    // Each poll is counted, so a test can tell that the code under test looked for running
    // processes.
    ++runningTests;
    return running ? QStringList{QStringLiteral("explorer.exe"), QStringLiteral("Photoshop.exe")}
                   : QStringList{QStringLiteral("explorer.exe")};
}

QString FakePhotoshopUtil::programFilesDir()
{
    return QString();
}

QString FakePhotoshopUtil::fileSystemPath(const QString &registryPath)
{
    return registryPath;
}

QString FakePhotoshopUtil::askForPhotoshopExe(QWidget *, const QString &)
{
    ++dialogs;
    return chosenFile;
}
