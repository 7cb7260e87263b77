#pragma once

#include "install/productroots.h"
#include "system/safefolder.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Which listed paths a run may touch (in an application folder of the run's extensions folders,
// or directly in the data folder), and the walk without links that reaches or removes one.
class ListedFiles
{
public:
    // roots: the run's extensions folders; dataFolder: the run's data folder as it holds it
    // open (not valid when there is none).
    ListedFiles(ProductRoots &roots, const SafeFolder &dataFolder);

    // False for a path this run must not touch.
    bool resolve(const QString &path, ListedPath *listed) const;
    // The folder that holds a listed file, walked to without links; state tells a missing
    // folder (nothing of it there) from a refused one.
    SafeFolder openFolder(const ListedPath &listed, ProductRoots::State *state) const;
    // Removes the listed files and the folders this empties; answers the entries still there.
    QSet<QString> remove(const QSet<QString> &entries);
    // How many files remove() took away.
    int removedFiles() const { return removed; }

private:
    bool removeFile(const QString &path, const ListedPath &listed);

    ProductRoots &roots;
    const SafeFolder &dataFolder;
    int removed = 0;
};
