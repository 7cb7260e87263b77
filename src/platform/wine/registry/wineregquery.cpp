#include "platform/wine/registry/wineregquery.h"

#include "platform/wine/registry/wineregformat.h"
#include "platform/wine/registry/wineregkeyresolver.h"
#include "platform/wine/registry/wineregkeys.h"
#include "system/hostfile.h"
#include "system/safefolder.h"

#include <QLatin1String>

#include <algorithm>
#include <cstring>

using namespace WineRegFormat;

namespace {

void foldInto(QString &folded, QLatin1String name)
{
    folded.resize(name.size());
    QChar *out = folded.data();
    for (const char c : name)
        *out++ = QChar(foldUnit(static_cast<unsigned char>(c)));
}

void foldInto(QString &folded, QStringView name)
{
    folded.resize(name.size());
    QChar *out = folded.data();
    for (const QChar c : name)
        *out++ = QChar(foldUnit(c.unicode()));
}

QString spelling(QLatin1String name)
{
    return QString(name);
}

QString spelling(QStringView name)
{
    return name.toString();
}

// Whether plain ASCII bytes fold to the folded ASCII name.
bool sameFolded(const char *folded, const char *bytes, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if ((c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c) != folded[i])
            return false;
    }
    return true;
}

} // namespace

WineRegQuery::WineRegQuery()
{
    reset();
}

void WineRegQuery::ask(const QString &key, bool children)
{
    asked.append({key, children});
    reset();
}

bool WineRegQuery::answers(const QString &key, bool subKeys) const
{
    int node = 0;
    int parent = -1;
    WineRegKeys::Names names{key};
    QStringView name;
    while (names.next(&name)) {
        parent = node;
        node = edges.value(WineRegFormat::ChildKey{node, fold(name)}, -1);
        if (node < 0) {
            // A sub-key not met: answered when its parent's sub-keys are.
            return !names.next(&name) && nodes.at(parent).asked && nodes.at(parent).children &&
                   !subKeys;
        }
    }
    if (nodes.at(node).asked)
        return true;
    return !subKeys && parent >= 0 && nodes.at(parent).asked && nodes.at(parent).children;
}

void WineRegQuery::reset()
{
    // The asked keys stay; what a load found goes.
    nodes = {Node()};
    nodes[0].exists = true;
    edges.clear();
    values.clear();
    arch.clear();
    for (const Asked &key : std::as_const(asked)) {
        int node = 0;
        WineRegKeys::Names names{key.key};
        QStringView name;
        while (names.next(&name)) {
            const QString folded = fold(name);
            int known = edges.value(WineRegFormat::ChildKey{node, folded}, -1);
            if (known < 0) {
                known = addNode(node, folded);
                nodes[node].paths.append(known);
                const bool ascii = std::all_of(folded.cbegin(), folded.cend(),
                                               [](QChar c) { return c.unicode() < 0x80; });
                nodes[known].plain = ascii ? folded.toLatin1() : QByteArray();
            }
            node = known;
        }
        nodes[node].asked = true;
        nodes[node].children = nodes.at(node).children || key.children;
    }
}

int WineRegQuery::addNode(int parent, const QString &folded)
{
    Node node;
    node.parent = parent;
    const int id = nodes.size();
    nodes.append(node);
    edges.insert(WineRegFormat::ChildKey{parent, folded}, id);
    return id;
}

int WineRegQuery::find(QStringView key) const
{
    int node = 0;
    WineRegKeys::Names names{key};
    QStringView name;
    while (node >= 0 && names.next(&name))
        node = edges.value(WineRegFormat::ChildKey{node, fold(name)}, -1);
    return node;
}

template<typename Name> int WineRegQuery::step(int parent, Name name)
{
    if (parent == elsewhere)
        return elsewhere;
    foldInto(folded, name);
    int node = edges.value(WineRegFormat::ChildKey{parent, folded}, -1);
    if (node < 0) {
        if (!nodes.at(parent).asked)
            return elsewhere;
        node = addNode(parent, folded);
    }
    if (!nodes.at(node).exists) {
        // The first line that names a key gives its spelling, as in the tree.
        nodes[node].exists = true;
        if (nodes.at(parent).asked)
            nodes[parent].subKeys.append(spelling(name));
    }
    return node;
}

const char *WineRegQuery::passesBy(const char *p, const char *end)
{
    // Key lines come in tree order: one that starts as the last one that passed by, up to
    // where that one was found to, passes by there too.
    const char *const line = p;
    if (passedLine && end - p >= passedLength &&
        std::memcmp(p, passedLine, size_t(passedLength)) == 0)
        return p + passedStop;

    // Most key lines leave the asked keys' paths within a component or two: their first plain
    // components are enough. Anything less plain is read the full way.
    int node = 0;
    for (;;) {
        const Node &key = nodes.at(node);
        if (key.asked)
            return nullptr;
        const char *start = p;
        while (p < end && WineRegKeyResolver::isPlain(*p))
            ++p;
        if (p == start || p == end || (*p != ']' && (*p != '\\' || end - p < 2 || p[1] != '\\')))
            return nullptr;
        const auto size = qsizetype(p - start);
        int next = -1;
        for (const int child : key.paths) {
            const QByteArray &name = nodes.at(child).plain;
            if (name.size() == size && sameFolded(name.constData(), start, size)) {
                next = child;
                break;
            }
        }
        if (next >= 0 && *p != ']') {
            node = next;
            p += 2;
            continue;
        }
        if (next >= 0 && nodes.at(next).asked)
            return nullptr;
        // With the bytes that ended the component: "]" or the whole separator.
        passedLine = line;
        passedStop = p - line;
        passedLength = passedStop + (*p == ']' ? 1 : 2);
        return p;
    }
}

bool WineRegQuery::keepsValues(int node) const
{
    if (node == elsewhere)
        return false;
    const Node &key = nodes.at(node);
    return key.asked || (key.parent >= 0 && nodes.at(key.parent).children);
}

bool WineRegQuery::load(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folderPath = slash > 0 ? path.left(slash) : QStringLiteral("/");
    return load(SafeFolder::open(slash < 0 ? QStringLiteral(".") : folderPath),
                path.mid(slash + 1));
}

bool WineRegQuery::load(const SafeFolder &folder, const QString &fileName)
{
    const QString path = folder.filePath(fileName);
    reset();
    missing = false;

    Walk walk;
    walk.path = path;
    WineRegKeyResolver resolver;
    std::u16string name;
    std::u16string scratch;
    int current = -1; // the key whose values are kept, if any
    const auto childNode = [this](int parent, QLatin1String child) { return step(parent, child); };
    const auto keyLine = [&](const char *p, const char *end, qsizetype) {
        if (const char *rest = passesBy(p, end)) {
            current = -1;
            return stringEnd(rest, end, ']') != nullptr;
        }
        int node = resolver.resolve(p, end, childNode);
        if (node < 0) {
            if (!unescape(p, end, ']', name))
                return false;
            node = 0;
            WineRegKeys::Names names{QStringView(name.data(), qsizetype(name.size()))};
            QStringView child;
            while (names.next(&child))
                node = step(node, child);
        }
        current = keepsValues(node) ? node : -1;
        return true;
    };
    const auto valueLine = [&](const char *p, const char *end, Lines &lines) {
        if (current < 0) {
            quint32 type = WineRegistry::None;
            return parseValueLine(p, end, lines, nullptr, &type, nullptr, scratch);
        }
        Stored stored;
        if (!parseValueLine(p, end, lines, &stored.name, &stored.value.type, &stored.value.data,
                            scratch))
            return false;
        nodes[current].values.append(int(values.size()));
        values.append(stored);
        return true;
    };

    bool refused = false;
    const auto consume = [&](const char *data, qsizetype size, bool last) -> qsizetype {
        qsizetype whole = size;
        if (!last) {
            const auto *feed = static_cast<const char *>(memrchr(data, '\n', size_t(size)));
            if (!feed)
                return 0;
            whole = feed + 1 - data;
        }
        // The resolver and passesBy() keep pointers into the previous piece.
        resolver.reset();
        passedLine = nullptr;
        switch (walkLines(walk, data, whole, last, keyLine, valueLine)) {
        case WalkResult::Ok:
            return whole;
        case WalkResult::NeedMore:
            return walk.done;
        case WalkResult::Failed:
            break;
        }
        refused = true;
        return -1;
    };
    QString reason;
    const HostFile::Result result = HostFile::readPieces(
        folder, fileName, WineRegistry::maxFileSize, pieceSize, consume, &reason);
    if (!WineRegistry::opened(path, result, reason, &missing) || refused) {
        reset();
        return false;
    }
    arch = walk.arch;
    return true;
}

void WineRegQuery::setPieceSize(qsizetype size)
{
    pieceSize = std::max<qsizetype>(size, 1);
}

bool WineRegQuery::isMissing() const
{
    return missing;
}

QString WineRegQuery::architecture() const
{
    return arch;
}

bool WineRegQuery::hasKey(const QString &key) const
{
    const int node = find(key);
    return node >= 0 && nodes.at(node).exists;
}

QStringList WineRegQuery::subKeys(const QString &key) const
{
    const int node = find(key);
    if (node < 0)
        return QStringList();
    QStringList names = nodes.at(node).subKeys;
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return compareNames(a, b) < 0; });
    return names;
}

bool WineRegQuery::value(const QString &key, const QString &name, WineRegistry::Value *value) const
{
    const int node = find(key);
    if (node < 0)
        return false;
    const QVector<int> &kept = nodes.at(node).values;
    // A later definition of the same name wins, as when Wine loads the file.
    for (auto id = kept.crbegin(); id != kept.crend(); ++id) {
        const Stored &stored = values.at(*id);
        if (compareNames(QStringView(stored.name.data(), qsizetype(stored.name.size())), name) ==
            0) {
            *value = stored.value;
            return true;
        }
    }
    return false;
}
