#pragma once

#include <QString>

#include <memory>

class BaseInstallWorker;
class BasePhotoshopUtil;

// The machine this process acts on, opened once at the start: Windows itself, or the Wine prefix
// that WINEPREFIX names (~/.wine without it), held from then on. Every platform object of the run
// is made on it, so discovery, the watcher and the engine all act on one and the same machine.
// Each platform implements it.
class Machine
{
public:
    // The machine at where: a Wine prefix's folder; Windows is the one machine and takes none.
    explicit Machine(const QString &where = QString());
    ~Machine();
    // Where this process's machine is, as its environment says (WINEPREFIX, else ~/.wine): only
    // the program's entry asks; tests name their own.
    static QString fromEnvironment();
    // Why the environment names no usable machine (a relative WINEPREFIX, which Wine itself
    // refuses); empty when it does.
    static QString environmentRefusal();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // What it is, for the log ("Wine prefix /home/anna/.wine").
    QString description() const;
    BasePhotoshopUtil *newPhotoshopUtil() const;
    BaseInstallWorker *newInstallWorker() const;

    // What the platform keeps of it, for its own classes (each platform defines it).
    struct Parts;
    const Parts &platformParts() const { return *parts; }

private:
    std::unique_ptr<Parts> parts;
};
