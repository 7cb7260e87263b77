#include "platform/wine/registry/wineregquery.h"

#include "platform/wine/registry/wineregformat.h"
#include "platform/wine/registry/wineregkeyresolver.h"
#include "platform/wine/registry/wineregkeys.h"
#include "platform/wine/registry/wineregscan.h"
#include "system/hostfile.h"
#include "system/safefolder.h"

#include <QLatin1String>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Whether the line at p, which ends at end, starts with the size bytes at other, a line before
// it in the same buffer: the bytes up to end may be read from both.
bool sameStart(const char *p, [[maybe_unused]] const char *end, const char *other, qsizetype size)
{
#ifdef __SSE2__
    if (size <= 32 && end - p >= 32) {
        const auto *mine = reinterpret_cast<const __m128i *>(p);
        const auto *theirs = reinterpret_cast<const __m128i *>(other);
        const auto equal = [](__m128i a, __m128i b) {
            return quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        };
        const quint64 same = equal(_mm_loadu_si128(mine), _mm_loadu_si128(theirs)) |
                             quint64(equal(_mm_loadu_si128(mine + 1), _mm_loadu_si128(theirs + 1)))
                                 << 16;
        const quint64 wanted = (quint64(1) << size) - 1;
        return (same & wanted) == wanted;
    }
#endif
    return std::memcmp(p, other, size_t(size)) == 0;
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

bool WineRegQuery::passesBy(const char *p, const char *end)
{
    // Key lines come in tree order: one that starts as the last one that passed by, up to
    // where that one was found to, passes by there too.
    return (passedLine && end - p >= passedLength && sameStart(p, end, passedLine, passedLength)) ||
           passesByFirst(p, end);
}

bool WineRegQuery::passesByFirst(const char *p, const char *end)
{
    const char *const line = p;

    // Most key lines leave the asked keys' paths within a component or two: their first plain
    // components are enough. Anything less plain is read the full way.
    int node = 0;
    for (;;) {
        const Node &key = nodes.at(node);
        if (key.asked)
            return false;
        const char *start = p;
        while (p < end && WineRegKeyResolver::isPlain(*p))
            ++p;
        if (p == start || p == end || (*p != ']' && (*p != '\\' || end - p < 2 || p[1] != '\\')))
            return false;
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
            return false;
        // With the bytes that ended the component: "]" or the whole separator.
        passedLine = line;
        passedLength = (p - line) + (*p == ']' ? 1 : 2);
        return true;
    }
}

int WineRegQuery::keptNode(WineRegKeyResolver *resolver, std::u16string *name, const char *p,
                           const char *end)
{
    const auto childNode = [this](int parent, QLatin1String child) { return step(parent, child); };
    int node = resolver->resolve(p, end, childNode);
    if (node < 0) {
        unescape(p, end, ']', *name);
        node = 0;
        WineRegKeys::Names names{QStringView(name->data(), qsizetype(name->size()))};
        QStringView child;
        while (names.next(&child))
            node = step(node, child);
    }
    return keepsValues(node) ? node : -1;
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
    // The scan has found the key line's closing bracket: the line is whole. Most key lines pass
    // by; the others are read out of the scan's loop.
    const auto keyLine = [&](const char *p, const char *end, const char *, qsizetype) {
        current = passesBy(p, end) ? -1 : keptNode(&resolver, &name, p, end);
        return current >= 0 ? WineRegScan::Values::Read : WineRegScan::Values::Check;
    };
    // Only the values of the keys kept: the scan checks the others.
    const auto valueLine = [&](const char *p, const char *end, Lines &lines) {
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
        const qsizetype whole = WineRegScan::wholeLines(data, size, last);
        if (whole == 0 && !last)
            return 0;
        // The resolver and passesBy() keep pointers into the previous piece.
        resolver.reset();
        passedLine = nullptr;
        switch (WineRegScan::scanLines(walk, scanner, data, whole, last, keyLine, valueLine,
                                       [](const char *, const char *) {})) {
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

void WineRegQuery::setScanLevel(WineRegScan::Level level)
{
    scanner.level = level;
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
