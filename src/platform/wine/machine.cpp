#include "platform/machine.h"

#include "platform/wine/installworker.h"
#include "platform/wine/photoshoputil.h"
#include "platform/wine/wineprefix.h"

struct Machine::Parts
{
    WinePrefix prefix;
};

Machine::Machine()
    : parts(std::make_unique<Parts>())
{}

Machine::~Machine() = default;

QString Machine::description() const
{
    return QStringLiteral("Wine prefix %1").arg(parts->prefix.path());
}

BasePhotoshopUtil *Machine::newPhotoshopUtil() const
{
    return new PhotoshopUtil(parts->prefix);
}

BaseInstallWorker *Machine::newInstallWorker() const
{
    return new InstallWorker(parts->prefix);
}
