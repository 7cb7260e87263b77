#include "wineregistry.h"

// Placeholder until the reader lands.
bool WineRegistry::load(const QString &path)
{
    filePath = path;
    return false;
}
bool WineRegistry::save()
{
    return false;
}
QString WineRegistry::path() const
{
    return filePath;
}
QString WineRegistry::architecture() const
{
    return QString();
}
bool WineRegistry::hasKey(const QString &) const
{
    return false;
}
QStringList WineRegistry::subKeys(const QString &) const
{
    return {};
}
bool WineRegistry::value(const QString &, const QString &, Value *) const
{
    return false;
}
void WineRegistry::setString(const QString &, const QString &, const QString &) {}
bool WineRegistry::removeKey(const QString &)
{
    return false;
}
int WineRegistry::indexOf(const QString &) const
{
    return -1;
}
