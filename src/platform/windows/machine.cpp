#include "platform/machine.h"

#include "platform/windows/installworker.h"
#include "platform/windows/photoshoputil.h"

struct Machine::Parts
{
};

Machine::Machine()
    : parts(std::make_unique<Parts>())
{}

Machine::~Machine() = default;

QString Machine::description() const
{
    return QStringLiteral("Windows");
}

BasePhotoshopUtil *Machine::newPhotoshopUtil() const
{
    return new PhotoshopUtil;
}

BaseInstallWorker *Machine::newInstallWorker() const
{
    return new InstallWorker;
}
