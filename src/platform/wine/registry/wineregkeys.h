#pragma once

#include "platform/wine/registry/wineregformat.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

// The keys of a registry file, whether they have a key line of their own or are only implied by
// deeper ones. A key knows only its own name, never its whole path, and keys are found by
// parent and folded name: keys nested thousands deep must not cost the square of their depth in
// time or memory. Key paths are "\"-separated; empty components name no key. Key 0 is the root.
class WineRegKeys
{
public:
    struct Node
    {
        QString name;
        QString folded; // the name, letter case folded
        int parent = -1;
        int depth = 0;
        QVector<int> children;
        QVector<int> blocks; // the key's blocks of lines, in file order
        bool removed = false;
    };

    // Walks the names of a key path: "Software\\\Adobe\" names "Software" and "Adobe", as
    // empty components name no key.
    struct Names
    {
        QStringView key;
        qsizetype pos = 0;

        bool next(QStringView *name);
    };

    WineRegKeys();
    // Back to the root alone.
    void clear();
    void reserve(int count);

    const Node &at(int node) const;
    int find(QStringView path) const; // -1 when there is none
    // The key at path, made with the keys above it when missing.
    int ensure(QStringView path);
    int child(int parent, const QString &folded) const; // -1 when there is none
    int addChild(int parent, const QString &name, const QString &folded);
    void addBlock(int node, int block);
    // Takes node and every key below it out of the tree; answers the blocks they had.
    QVector<int> remove(int node);

    // Names of the direct sub-keys, in the order Windows enumerates them.
    QStringList childNames(int node) const;
    // The names of the key's path from the root.
    QStringList names(int node) const;
    // The key's chain from the root, indexed by depth, for sortsAfter().
    QVector<int> ancestors(int node) const;
    // Whether other sorts after node as Wine writes keys: parents first, siblings by folded
    // name. ancestors is node's chain, so that a comparison costs the depth of other only.
    bool sortsAfter(int node, const QVector<int> &ancestors, int other) const;

private:
    QVector<Node> nodes;
    QHash<WineRegFormat::ChildKey, int> index;
};
