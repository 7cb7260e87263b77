/*
 * Keeps the keys as a flat vector of nodes joined by parent index and child lists, with a hash
 * from (parent, folded name) to node id for every lookup. find() and ensure() walk a "\"-separated
 * path one name at a time through that hash, and ensure() adds missing keys through addChild(),
 * which keeps depth, the parent's child list and the hash in step. remove() marks a subtree
 * removed and drops its hash entries but leaves its nodes in the vector, so ids stay valid.
 * names(), ancestors() and sortsAfter() climb parent links, so their cost follows depth.
 */
#include "platform/wine/registry/wineregkeys.h"

#include "platform/wine/registry/wineregformat.h"

#include <algorithm>

bool WineRegKeys::Names::next(QStringView *name)
{
    // Separators are skipped first, so "\\A" yields "A", and a path ending in separators yields no
    // further name.
    while (pos < key.size() && key[pos] == QLatin1Char('\\'))
        ++pos;
    const qsizetype start = pos;
    while (pos < key.size() && key[pos] != QLatin1Char('\\'))
        ++pos;
    *name = key.mid(start, pos - start);
    // False only when nothing but separators was left.
    return pos > start;
}

WineRegKeys::WineRegKeys()
{
    // clear() puts the root in place, so node 0 exists from the start.
    clear();
}

void WineRegKeys::clear()
{
    nodes.clear();
    index.clear();
    nodes.append(Node());
}

void WineRegKeys::reserve(int count)
{
    nodes.reserve(count);
    index.reserve(count);
}

const WineRegKeys::Node &WineRegKeys::at(int node) const
{
    return nodes.at(node);
}

int WineRegKeys::find(QStringView key) const
{
    int node = 0;
    Names names{key};
    QStringView name;
    // Stops at the first name with no child and answers that -1; an empty path answers 0, the
    // root.
    while (node >= 0 && names.next(&name))
        node = child(node, WineRegFormat::fold(name));
    return node;
}

int WineRegKeys::ensure(QStringView key)
{
    int node = 0;
    Names names{key};
    QStringView name;
    while (names.next(&name)) {
        const QString folded = WineRegFormat::fold(name);
        const int known = child(node, folded);
        // A new key keeps the name as spelled in this path; a key already there keeps its first
        // spelling.
        node = known >= 0 ? known : addChild(node, name.toString(), folded);
    }
    return node;
}

int WineRegKeys::child(int parent, const QString &folded) const
{
    return index.value(WineRegFormat::ChildKey{parent, folded}, -1);
}

int WineRegKeys::addChild(int parent, const QString &name, const QString &folded)
{
    Node node;
    node.name = name;
    node.folded = folded == name ? name : folded; // shared when the name is folded already
    node.parent = parent;
    node.depth = nodes.at(parent).depth + 1;
    const int id = int(nodes.size());
    nodes.append(node);
    nodes[parent].children.append(id);
    // QHash::insert replaces an id already under this pair; ensure() avoids that by asking child()
    // first.
    index.insert(WineRegFormat::ChildKey{parent, node.folded}, id);
    return id;
}

QStringList WineRegKeys::names(int node) const
{
    QStringList names;
    names.reserve(nodes.at(node).depth);
    // Stops at the root, whose name is not included, so node 0 gives an empty list.
    for (int up = node; up > 0; up = nodes.at(up).parent)
        names.append(nodes.at(up).name);
    // Names were gathered leaf first.
    std::reverse(names.begin(), names.end());
    return names;
}

bool WineRegKeys::sortsAfter(int node, const QVector<int> &ancestors, int other) const
{
    const int depth = nodes.at(node).depth;
    int mine = other;
    bool below = false;
    // Lifts other to node's depth. For node A\B and other A\C\D, mine becomes A\C and below is
    // set.
    while (nodes.at(mine).depth > depth) {
        mine = nodes.at(mine).parent;
        below = true;
    }
    if (mine == ancestors.at(nodes.at(mine).depth))
        return below; // below node sorts after it; node itself or above it does not
    int theirs = ancestors.at(nodes.at(mine).depth);
    // Both are now at one depth, so climbing together reaches siblings: A\C and A\B share A, and
    // "c" after "b" answers true.
    while (nodes.at(mine).parent != nodes.at(theirs).parent) {
        mine = nodes.at(mine).parent;
        theirs = nodes.at(theirs).parent;
    }
    return WineRegFormat::compareFolded(nodes.at(mine).folded, nodes.at(theirs).folded) > 0;
}

void WineRegKeys::addBlock(int node, int block)
{
    nodes[node].blocks.append(block);
}

QVector<int> WineRegKeys::remove(int node)
{
    QVector<int> blocks;
    QVector<int> pending{node};
    // A stack, not recursion, so deep subtrees cost no call depth; blocks come in the order nodes
    // are popped.
    while (!pending.isEmpty()) {
        Node &doomed = nodes[pending.takeLast()];
        doomed.removed = true;
        index.remove(WineRegFormat::ChildKey{doomed.parent, doomed.folded});
        blocks += doomed.blocks;
        pending += doomed.children;
    }
    // Only the top node leaves its parent's list; the ones below stay linked to each other, marked
    // removed.
    nodes[nodes.at(node).parent].children.removeOne(node);
    return blocks;
}

QStringList WineRegKeys::childNames(int node) const
{
    QStringList names;
    for (int child : nodes.at(node).children)
        names.append(nodes.at(child).name);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return WineRegFormat::compareNames(a, b) < 0;
    });
    return names;
}

QVector<int> WineRegKeys::ancestors(int node) const
{
    // One slot per depth; the loop ends past the root, whose parent is -1, so chain[0] is 0.
    QVector<int> chain(nodes.at(node).depth + 1);
    for (int up = node; up >= 0; up = nodes.at(up).parent)
        chain[nodes.at(up).depth] = up;
    return chain;
}
