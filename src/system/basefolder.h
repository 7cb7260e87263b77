#pragma once

#include "system/safefolder.h"

#include <QString>
#include <QStringList>

// A folder the system names for a user or for the machine (an application-data folder, Common
// Files), below which the product's folders lie: opened once, judged as a base of its area and
// held. Every folder below it is reached by walk(), so discovery and the runs take one way down.
class BaseFolder
{
public:
    enum class State { Open, Missing, Refused };

    BaseFolder() = default;
    // A base the platform opened itself (a walk from a held folder); an invalid folder with an
    // empty refusal stands for a base that is not there.
    BaseFolder(const QString &path, SafeFolder::Area area, SafeFolder folder,
               const QString &refusal = QString());
    // Opens the base at path (links in the path are followed) and judges it as
    // SafeFolder::openBase() does, for that user (POSIX; -1: this process's user).
    static BaseFolder open(const QString &path, SafeFolder::Area area, qint64 user = -1);

    // As the system names it, "/"-separated; empty when unknown.
    const QString &path() const { return basePath; }
    SafeFolder::Area area() const { return baseArea; }
    State state() const;
    const SafeFolder &folder() const { return held; }
    // Why it was refused; empty when it is open or missing.
    const QString &refusal() const { return why; }

    // The folder below it at those names, each entered with SafeFolder::openInside() and made
    // on the way when make is set. Invalid with *state Missing when a name is not there (and
    // make is not set), Refused with *reason when a step may not be used; *failedStep, when
    // given, is the index of the name it stopped at (-1 for the base itself).
    SafeFolder walk(const QStringList &names, bool make, State *state, QString *reason,
                    int *failedStep = nullptr) const;

private:
    QString basePath;
    SafeFolder::Area baseArea = SafeFolder::Area::User;
    SafeFolder held;
    QString why;
};
