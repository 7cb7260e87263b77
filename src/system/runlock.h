#pragma once

#include "system/safefolder.h"

#include <QString>
#include <QtGlobal>

// One install or uninstall run of the product at a time on the machine: two at once would
// remove each other's temporary files beside the installed-files list and interleave the list
// with the uninstall entry. The controllers take it before a run touches the data folder and
// keep it until the process ends; the system drops it with the process, however it ends.
//
// Each platform implements it: a named mutex in the global namespace on Windows, flock() on a
// file in the folder of the machine it guards on POSIX (the Wine prefix, beside its registry).
class RunLock
{
public:
    // The lock of that name for the machine whose folder scope is: POSIX keeps a file of that
    // name in the folder; Windows names a mutex so (in the global namespace: "Global\\...")
    // and needs no folder.
    RunLock(SafeFolder scope, const QString &name);
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    // Takes it, or answers true when this object holds it already. False with *error empty:
    // another run holds it, try again later. False with *error set: it cannot be taken at all,
    // for the reason given.
    bool tryAcquire(QString *error);
    bool isHeld() const;
    void release();

private:
    SafeFolder scope;
    QString lockName;
    qintptr handle = -1;
};
