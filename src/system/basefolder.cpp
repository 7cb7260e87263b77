#include "system/basefolder.h"

#include <QDir>

#include <utility>

BaseFolder::BaseFolder(const QString &path, SafeFolder::Area area, SafeFolder folder,
                       const QString &refusal)
    : basePath(QDir::cleanPath(QDir::fromNativeSeparators(path)))
    , baseArea(area)
    , held(std::move(folder))
    , why(held.isValid() ? QString() : refusal)
{
    if (path.isEmpty())
        basePath.clear();
}

BaseFolder BaseFolder::open(const QString &path, SafeFolder::Area area, qint64 user)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return BaseFolder();
    QString reason;
    SafeFolder folder = SafeFolder::open(path);
    // Nothing there is not the same as something there that may not be used.
    if (!folder.isValid() && !SafeFolder::exists(path))
        return BaseFolder(path, area, SafeFolder());
    folder = SafeFolder::asBase(std::move(folder), area, user, &reason);
    return BaseFolder(path, area, std::move(folder), reason);
}

BaseFolder::State BaseFolder::state() const
{
    if (held.isValid())
        return State::Open;
    return why.isEmpty() ? State::Missing : State::Refused;
}

SafeFolder BaseFolder::walk(const QStringList &names, bool make, State *state, QString *reason,
                            int *failedStep) const
{
    int ignored = 0;
    if (!failedStep)
        failedStep = &ignored;
    *failedStep = -1;
    *state = this->state();
    if (*state == State::Missing && make) {
        // Nothing is made where the system names no folder.
        *state = State::Refused;
        *reason = basePath.isEmpty() ? QStringLiteral("its base folder is unknown")
                                     : QStringLiteral("%1 is missing").arg(basePath);
    }
    if (*state != State::Open) {
        if (*state == State::Refused && reason->isEmpty())
            *reason = why;
        return SafeFolder();
    }
    SafeFolder folder = held.duplicate();
    for (const QString &name : names) {
        ++*failedStep;
        if (!make && folder.kind(name) == SafeFolder::Kind::Missing) {
            *state = State::Missing;
            return SafeFolder();
        }
        SafeFolder next = folder.openInside(name, make);
        if (!next.isValid()) {
            *state = State::Refused;
            *reason = folder.errorString();
            return SafeFolder();
        }
        folder = std::move(next);
    }
    *failedStep = int(names.size());
    return folder;
}
