#pragma once

#include "install/listedpath.h"
#include "system/basefolder.h"
#include "system/safefolder.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// The folders one run may act in: the extensions folders below the user's application-data
// folder and below the machine-wide Common Files folder, each reached from that base and
// judged by what its handle is (final path inside the base, a trusted owner), opened once and
// held for the run, so a link swapped in later cannot send the run elsewhere.
class ProductRoots
{
public:
    using State = BaseFolder::State;

    // Forgets every folder of an earlier run. userBase and machineBase are the folders the
    // system names, opened and judged (an empty path when unknown); roots are the extensions
    // folders this run may use.
    void reset(BaseFolder userBase, BaseFolder machineBase, const QStringList &roots);
    // Adds an extensions folder that the discovery named for this run.
    void addRoot(const QString &root);
    // Whether no run has set the folders yet.
    bool isEmpty() const { return bases.empty() && rootPaths.isEmpty(); }

    // The extensions folder at that path, walked to from its base (made on the way when make is
    // set). Refusals are logged once per run; state says which it was.
    const SafeFolder *open(const QString &root, bool make, State *state = nullptr);
    // Whether path lies inside the application folder of one of the run's extensions folders,
    // written as the installer writes it (absolute, clean); then where.
    bool resolve(const QString &path, ListedPath *listed) const;
    // Whether path names an entry directly inside one of the run's extensions folders, written
    // the same way; then that folder and the entry's name.
    bool resolveEntry(const QString &path, QString *root, QString *name) const;
    // Lets resolve() take the folder of that name in an extensions folder as an application
    // folder too, until forgotten: the run's own staging folder, whose copies it verifies.
    void allowFolder(const QString &name);
    void forgetFolder(const QString &name);

private:
    struct Entry
    {
        State state = State::Missing;
        std::unique_ptr<SafeFolder> folder;
    };
    // The base that path lies in, and the names from the base to path.
    const BaseFolder *split(const QString &path, QStringList *names) const;

    std::vector<BaseFolder> bases;
    QStringList rootPaths;
    QStringList appFolders; // the application folder's name, then the run's staging folders
    std::map<QString, Entry> opened;
};
