#include "wineprefix.h"

#include <QDir>

// Placeholder until the prefix mapping lands.
QString WinePrefix::defaultPath()
{
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    return prefix.isEmpty() ? QDir::home().filePath(QStringLiteral(".wine")) : prefix;
}
WinePrefix::WinePrefix(const QString &path)
    : root(path)
{}
QString WinePrefix::path() const
{
    return root;
}
bool WinePrefix::exists() const
{
    return false;
}
QString WinePrefix::systemRegistryPath() const
{
    return QDir(root).filePath(QStringLiteral("system.reg"));
}
bool WinePrefix::is64Bit() const
{
    return false;
}
QString WinePrefix::wow64Key(const QString &key) const
{
    return key;
}
QString WinePrefix::hostPath(const QString &) const
{
    return QString();
}
QString WinePrefix::windowsPath(const QString &) const
{
    return QString();
}
QString WinePrefix::userName()
{
    return qEnvironmentVariable("USER");
}
QString WinePrefix::appDataPath() const
{
    return QString();
}
QString WinePrefix::programDataPath() const
{
    return QString();
}
QString WinePrefix::programFilesPath() const
{
    return QString();
}
