/*
 * Implements Machine for Windows, where there is only one machine. The location argument is
 * ignored and the environment names none. The factories build the Windows discovery and install
 * objects on this machine.
 */
#include "platform/machine.h"

#include "platform/windows/installworker.h"
#include "platform/windows/photoshoputil.h"

// Windows is the one machine: nothing to hold.
struct Machine::Parts
{};

Machine::Machine(const QString &where)
    : parts(std::make_unique<Parts>())
{
    Q_UNUSED(where)
}

Machine::~Machine() = default;

QString Machine::fromEnvironment()
{
    return QString();
}

QString Machine::environmentRefusal()
{
    return QString();
}

QString Machine::description() const
{
    return QStringLiteral("Windows");
}

BasePhotoshopUtil *Machine::newPhotoshopUtil() const
{
    return new PhotoshopUtil(*this);
}

BaseInstallWorker *Machine::newInstallWorker() const
{
    return new InstallWorker(*this);
}
