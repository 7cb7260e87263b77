/*
 * Builds a benchmark machine inside one folder: a FixturePrefix under "prefix" and a "home"
 * folder, both exported as HOME and WINEPREFIX so that every process started later sees them.
 * Either fillRegistry or useRegistry replaces system.reg wholesale, so call it before
 * addPhotoshop. Each added installation's Photoshop.exe host path is collected for
 * photoshopExes(). installations() runs the product's own detection against the prefix's machine.
 */
#include "benchmachine.h"

#include "photoshop/basephotoshoputil.h"
#include "platform/machine.h"
#include "platform/wine/photoshoputil.h"
#include "wineshapedregistry.h"

#include <QDir>
#include <QFile>

BenchMachine::BenchMachine(const QString &folder)
    : prefix(QDir(folder).filePath(QStringLiteral("prefix")), true)
{
    const QString home = QDir(folder).filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    // qputenv changes this process's environment, which spawned children inherit.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("WINEPREFIX", QFile::encodeName(prefix.path()));
}

bool BenchMachine::isValid() const
{
    return prefix.isValid();
}

QString BenchMachine::registryPath() const
{
    return QDir(prefix.path()).filePath(QStringLiteral("system.reg"));
}

QStringList BenchMachine::photoshopExes() const
{
    return exes;
}

bool BenchMachine::fillRegistry(qint64 bytes)
{
    const QByteArray text = WineShapedRegistry::generate(bytes);
    QFile file(registryPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool BenchMachine::useRegistry(const QString &file)
{
    // The old file is removed first because QFile::copy refuses to overwrite an existing
    // destination; a missing system.reg therefore makes this fail.
    return QFile::remove(registryPath()) && QFile::copy(file, registryPath());
}

bool BenchMachine::addPhotoshop(quint32 view, int index, int major, bool is64Bit)
{
    const QString programs = view == BasePhotoshopUtil::View64Key
                                 ? QStringLiteral("C:\\Program Files")
                                 : QStringLiteral("C:\\Program Files (x86)");
    const QString folder = QStringLiteral("%1\\Adobe\\Adobe Photoshop %2").arg(programs).arg(index);
    // Major 16 at index 0 gives subkey "90.0", and major 13 at index 1 gives "60.1".
    const QString subKey = QStringLiteral("%1.%2").arg((major - 7) * 10).arg(index);
    if (!prefix.addPhotoshop(view, subKey, folder, major, 0, is64Bit))
        return false;
    exes.append(prefix.hostPath(folder + QStringLiteral("\\Photoshop.exe")));
    return true;
}

QList<PhotoshopInstall> BenchMachine::installations() const
{
    PhotoshopUtil util(prefix.machine());
    util.detectInstallations();
    return util.installations;
}
