/*
 * Binds the platform-neutral Machine to one Wine prefix, opened from the given path and held in
 * Parts; the factories pass this machine to the Wine PhotoshopUtil and InstallWorker.
 */
#include "platform/machine.h"

#include "platform/wine/installworker.h"
#include "platform/wine/machineparts.h"
#include "platform/wine/photoshoputil.h"

#include <QDir>

Machine::Machine(const QString &where)
    : parts(std::make_unique<Parts>(Parts{WinePrefix(where)}))
{}

Machine::~Machine() = default;

QString Machine::fromEnvironment()
{
    return WinePrefix::defaultPath();
}

QString Machine::environmentRefusal()
{
    // Taken as it stands it would name a folder below wherever the run was started.
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    // An unset or empty WINEPREFIX passes; only a relative one is refused, and an empty result
    // means no refusal.
    if (!prefix.isEmpty() && !QDir::isAbsolutePath(prefix))
        return QStringLiteral("WINEPREFIX must be an absolute path, not \"%1\"").arg(prefix);
    return QString();
}

QString Machine::description() const
{
    return QStringLiteral("Wine prefix %1").arg(parts->prefix.path());
}

BasePhotoshopUtil *Machine::newPhotoshopUtil() const
{
    return new PhotoshopUtil(*this);
}

BaseInstallWorker *Machine::newInstallWorker() const
{
    return new InstallWorker(*this);
}
