#pragma once

#include "fixtureprefix.h"
#include "photoshop/photoshopinstall.h"

#include <QList>
#include <QString>
#include <QStringList>

// The machine a benchmark runs on: a 64-bit fixture Wine prefix in a folder of its own, made
// this process's WINEPREFIX (for the installers it starts), with a home folder (HOME) that takes
// the installer's log.
class BenchMachine
{
public:
    explicit BenchMachine(const QString &folder);

    bool isValid() const;
    QString registryPath() const;
    QStringList photoshopExes() const;

    // Replaces the registry by Wine-shaped text of at least that size; call before adding
    // Photoshop, whose keys are appended.
    bool fillRegistry(qint64 bytes);
    // Replaces the registry by a copy of that file, copied without holding it in memory.
    bool useRegistry(const QString &file);
    // A Photoshop installation of that major version (13 to 16) in that registry view, in a
    // folder named after index, with its Photoshop.exe.
    bool addPhotoshop(quint32 view, int index, int major, bool is64Bit);
    // What discovery finds on this machine.
    QList<PhotoshopInstall> installations() const;
    // The machine as the installer opens it, for platform objects made in this process.
    const Machine &machine() const { return prefix.machine(); }

private:
    FixturePrefix prefix;
    QStringList exes;
};
