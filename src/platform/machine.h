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
    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // What it is, for the log ("Wine prefix /home/anna/.wine").
    QString description() const;
    BasePhotoshopUtil *newPhotoshopUtil() const;
    BaseInstallWorker *newInstallWorker() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};
