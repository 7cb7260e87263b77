#include "platform/machine.h"

#include "platform/wine/installworker.h"
#include "platform/wine/machineparts.h"
#include "platform/wine/photoshoputil.h"

Machine::Machine(const QString &where)
    : parts(std::make_unique<Parts>(Parts{WinePrefix(where)}))
{}

Machine::~Machine() = default;

QString Machine::fromEnvironment()
{
    return WinePrefix::defaultPath();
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
