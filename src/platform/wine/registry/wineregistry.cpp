/*
 * Keeps a whole registry file in memory as bytes and splits it into blocks, one per key line with
 * the lines after it, so that reads and edits touch only the blocks of one key. parse() walks the
 * file once, turning each key line into a node of the key tree and a block that records a byte
 * range of content. order lists the blocks in the sequence save() writes them. Edits never change
 * content: editBlock() and addBlock() give a block its own text, and removeKey() marks blocks
 * removed and drops them from order. save() refuses to run until a load() has filled content.
 */
#include "platform/wine/registry/wineregistry.h"

#include "platform/wine/registry/wineregformat.h"
#include "platform/wine/registry/wineregkeyresolver.h"
#include "system/hostfile.h"
#include "system/safefolder.h"

#include <QDebug>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <string>

using namespace WineRegFormat;

namespace {

// True when the names match after the registry's unit-by-unit case folding; used to match a parsed
// value name against the caller's name.
bool sameName(const std::u16string &a, const QString &b)
{
    return compareNames(QStringView(a.data(), qsizetype(a.size())), b) == 0;
}

} // namespace

bool WineRegistry::load(const QString &path)
{
    // Splits at the last slash: "/etc/system.reg" gives folder "/etc"; "/system.reg" (slash 0)
    // gives "/"; a bare "system.reg" (slash -1) opens "." and mid(0) keeps the whole name.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folderPath = slash > 0 ? path.left(slash) : QStringLiteral("/");
    return load(SafeFolder::open(slash < 0 ? QStringLiteral(".") : folderPath),
                path.mid(slash + 1));
}

bool WineRegistry::load(const SafeFolder &where, const QString &name)
{
    // Clearing first drops the blocks and keys of any earlier file, so node and block numbers
    // start again from zero.
    clear();
    folder = where.duplicate();
    fileName = name;
    filePath = where.filePath(name);
    // The prefix belongs to a standard user: what stands there may be a pipe, a device or a
    // huge file; only a regular file of sane size is read.
    QString reason;
    if (!opened(filePath, HostFile::read(folder, name, maxFileSize, &content, &reason), reason,
                &missing)) {
        // clear() resets missing, so it is carried across the call; isMissing() can then tell a
        // missing registry from an unreadable one.
        const bool wasMissing = missing;
        clear();
        missing = wasMissing;
        return false;
    }
    if (!parse()) {
        clear();
        return false;
    }
    return true;
}

bool WineRegistry::opened(const QString &path, HostFile::Result result, const QString &reason,
                          bool *missing)
{
    // Missing is only a warning; every other failure is logged as critical.
    switch (result) {
    case HostFile::Result::Ok:
        return true;
    case HostFile::Result::Missing:
        *missing = true;
        qWarning() << QStringLiteral("Unable to open registry %1: %2").arg(path, reason);
        return false;
    case HostFile::Result::NotAFile:
    case HostFile::Result::TooLarge:
    case HostFile::Result::Failed:
        break;
    }
    qCritical() << QStringLiteral("Unable to read registry %1: %2").arg(path, reason);
    return false;
}

bool WineRegistry::isMissing() const
{
    return missing;
}

void WineRegistry::clear()
{
    arch.clear();
    content.clear();
    preambleEnd = 0;
    blocks.clear();
    order.clear();
    keys.clear();
    missing = false;
}

bool WineRegistry::parse()
{
    // Most key lines take the fast way; the node of a name it reads is made as
    // WineRegKeys::ensure() makes it.
    WineRegKeyResolver resolver;
    QString folded;
    // Folds a name of single bytes, one unit per byte, into the reused folded buffer, then returns
    // the existing child of parent with that folded name or a newly added one. It is handed to the
    // resolver for components it cannot take from the previous key line.
    const auto childNode = [this, &folded](int parent, QLatin1String name) {
        folded.resize(name.size());
        QChar *out = folded.data();
        for (const char c : name)
            *out++ = QChar(foldUnit(static_cast<unsigned char>(c)));
        const int known = keys.child(parent, folded);
        return known >= 0 ? known : keys.addChild(parent, name, folded);
    };

    // Room for the key lines up front (at most one per '['): growing the tables copies every
    // key again and touches twice the memory. Capped, so that a file of brackets cannot ask for
    // more than some tens of MB, which stay address space as long as nothing fills them.
    constexpr int reserveLimit = 1 << 18;
    // Counting stops at reserveLimit: a file holding a million '[' reserves room for 262144
    // blocks. keys gets a quarter more room than blocks.
    int brackets = 0;
    for (const char *at = content.constData(), *stop = at + content.size();
         brackets < reserveLimit &&
         (at = static_cast<const char *>(std::memchr(at, '[', size_t(stop - at))));
         ++at)
        ++brackets;
    blocks.reserve(brackets);
    order.reserve(brackets);
    keys.reserve(brackets + brackets / 4 + 1);

    std::u16string name;
    std::u16string scratch;
    int current = -1;
    // lineStart is the walk's boundary, before the blank lines that precede the key line, so each
    // block begins with its blank lines and the block before ends where they start; save() thus
    // writes every byte exactly once. A negative node from the resolver means the line is
    // unescaped in full and placed with keys.ensure() instead.
    const auto keyLine = [&](const char *p, const char *end, qsizetype lineStart) {
        int node = resolver.resolve(p, end, childNode);
        if (node < 0) {
            if (!unescape(p, end, ']', name))
                return false;
            node = keys.ensure(QStringView(name.data(), qsizetype(name.size())));
        }
        // The first key line ends the preamble (header and notes); each later one ends the block
        // before it.
        if (current >= 0)
            blocks[current].end = lineStart;
        else
            preambleEnd = lineStart;
        Block block;
        block.node = node;
        block.begin = lineStart;
        current = int(blocks.size());
        blocks.append(block);
        // A key that appears on several key lines gets several blocks, each registered with its
        // node in file order.
        keys.addBlock(block.node, current);
        order.append(current);
        return true;
    };
    // Only the syntax is checked here, with name and data null; value() parses the lines again on
    // each call.
    const auto valueLine = [&](const char *p, const char *end, Lines &lines) {
        quint32 type = None;
        return parseValueLine(p, end, lines, nullptr, &type, nullptr, scratch);
    };
    Walk walk;
    walk.path = filePath;
    // last is true, so the walk never answers NeedMore; any bad line fails the load.
    if (walkLines(walk, content.constData(), content.size(), true, keyLine, valueLine) !=
        WalkResult::Ok)
        return false;
    arch = walk.arch;
    // The last block, or the preamble of a file with no keys, runs to the end of content.
    if (current >= 0)
        blocks[current].end = content.size();
    else
        preambleEnd = content.size();
    return true;
}

bool WineRegistry::save()
{
    // Refusing an empty content keeps a registry that was never loaded, or failed to load, from
    // replacing the file with nothing.
    if (content.isEmpty()) {
        qWarning() << QStringLiteral("Unable to write registry %1: nothing was read").arg(filePath);
        return false;
    }
    QByteArray out;
    out.reserve(content.size() + 4096);
    out.append(content.constData(), int(preambleEnd));
    // Walking order skips removed blocks and places added ones where addBlock() sorted them;
    // untouched blocks are copied byte for byte from content.
    for (int id : std::as_const(order)) {
        const Block &block = blocks.at(id);
        // An added block starts with its blank line, so whatever came before must end with a line
        // feed; the file's last line may lack one.
        if (block.added)
            ensureLineEnd(out);
        qsizetype size = 0;
        const char *data = blockData(block, &size);
        out.append(data, int(size));
    }

    // Written beside it and renamed over it, in the folder it was read from: Wine, or a kill,
    // never finds half a registry, and no other folder's registry is replaced.
    if (!folder.replaceFile(fileName, out)) {
        qWarning() << QStringLiteral("Unable to write registry %1: %2")
                          .arg(filePath, folder.isValid() ? folder.errorString()
                                                          : QStringLiteral("no folder"));
        return false;
    }
    return true;
}

QString WineRegistry::path() const
{
    return filePath;
}

QString WineRegistry::architecture() const
{
    return arch;
}

bool WineRegistry::hasKey(const QString &key) const
{
    return keys.find(key) >= 0;
}

QStringList WineRegistry::subKeys(const QString &key) const
{
    const int node = keys.find(key);
    return node < 0 ? QStringList() : keys.childNames(node);
}

bool WineRegistry::value(const QString &key, const QString &name, Value *value) const
{
    const int node = keys.find(key);
    if (node < 0)
        return false;

    bool found = false;
    std::u16string valueName;
    std::u16string scratch;
    QByteArray data;
    // Every block of the key is read in the order keys lists them; lines consumes each value's
    // continuation lines, and each match overwrites the one before, so the last definition wins.
    for (int id : keys.at(node).blocks) {
        qsizetype size = 0;
        Lines lines{blockData(blocks.at(id), &size), size};
        const char *begin = nullptr;
        const char *end = nullptr;
        while (lines.next(&begin, &end)) {
            const char *p = skipSpaces(begin, end);
            if (p == end || (*p != '"' && *p != '@'))
                continue;
            quint32 type = None;
            // A later definition of the same name wins, as when Wine loads the file.
            if (parseValueLine(p, end, lines, &valueName, &type, &data, scratch) &&
                sameName(valueName, name)) {
                value->type = type;
                value->data = data;
                found = true;
            }
        }
    }
    return found;
}

void WineRegistry::setString(const QString &key, const QString &name, const QString &text)
{
    setData(key, name, stringData(text));
}

void WineRegistry::setDword(const QString &key, const QString &name, quint32 number)
{
    setData(key, name, dwordData(number));
}

void WineRegistry::setData(const QString &key, const QString &name, const QByteArray &data)
{
    const int node = keys.find(key);
    // An existing key with key lines is edited in its last block, whose values value() returns
    // over earlier ones. Otherwise the key gets a new block: blank line, key line, "#time=" line
    // and the value line, ending in a line feed.
    if (node >= 0 && !keys.at(node).blocks.isEmpty()) {
        editBlock(keys.at(node).blocks.last(), name, data);
        return;
    }
    const int created = keys.ensure(key);
    addBlock(created, keyLines(keys.names(created), stamp()) + valueLine(name, data) + '\n');
}

bool WineRegistry::removeKey(const QString &key)
{
    const int node = keys.find(key);
    // Node 0 is refused like an unknown key, and the parent > 0 test below never gives node 0 a
    // key line either.
    if (node <= 0)
        return false;

    const int parent = keys.at(node).parent;
    // The removed blocks stay in blocks, so block numbers held by other nodes keep pointing at the
    // same entries; only order forgets them.
    for (int id : keys.remove(node))
        blocks[id].removed = true;
    order.erase(std::remove_if(order.begin(), order.end(),
                               [this](int id) { return blocks.at(id).removed; }),
                order.end());

    // Wine keeps the parent key itself; it needs a key line once nothing below names it.
    if (parent > 0 && keys.at(parent).blocks.isEmpty() && keys.at(parent).children.isEmpty())
        addBlock(parent, keyLines(keys.names(parent), stamp()));
    return true;
}

void WineRegistry::setStamp(const Stamp &stamp)
{
    fixedStamp = stamp;
    hasFixedStamp = true;
}

Stamp WineRegistry::stamp() const
{
    // After setStamp() every later edit writes that same time; otherwise now() is taken on each
    // edit.
    return hasFixedStamp ? fixedStamp : now();
}

const char *WineRegistry::blockData(const Block &block, qsizetype *size) const
{
    // Edited and added blocks hold their own bytes; the others are views into content.
    if (block.edited || block.added) {
        *size = block.text.size();
        return block.text.constData();
    }
    *size = block.end - block.begin;
    return content.constData() + block.begin;
}

int WineRegistry::addBlock(int node, const QByteArray &text)
{
    Block block;
    block.node = node;
    block.text = text;
    block.added = true;
    const int id = int(blocks.size());
    blocks.append(block);
    keys.addBlock(node, id);

    // Where Wine would write it: before the first key that sorts after it.
    const QVector<int> ancestors = keys.ancestors(node);
    // The first block in order whose node the new one sorts after; when there is none, position is
    // end() and the block goes last.
    const auto position = std::find_if(order.begin(), order.end(), [&](int other) {
        return keys.sortsAfter(node, ancestors, blocks.at(other).node);
    });
    order.insert(position, id);
    return id;
}

void WineRegistry::editBlock(int id, const QString &name, const QByteArray &valueData)
{
    Block &block = blocks[id];
    qsizetype size = 0;
    const char *data = blockData(block, &size);
    // The copy is split on '\n' so that list index i is the line reader numbers i + 1. A block
    // `\n[A] 1\n#time=1\n"b"="x"\n` gives "", "[A] 1", "#time=1", `"b"="x"` and a trailing "",
    // which join() turns back into the same bytes; a "\r" stays in the list entry though reader
    // drops it.
    const QByteArray original(data, int(size));
    QList<QByteArray> lines = original.split('\n');

    // Find the value's lines, or where it goes among the sorted values.
    QString spelling = name; // an existing value keeps the name it has
    // replaceFirst to replaceLast span the matching value with its continuation lines; insertAt is
    // the first value that sorts after name; afterValues is the last line of the key line, its
    // leading notes or its values, after which a new value goes when nothing sorts after it.
    int replaceFirst = -1;
    int replaceLast = -1;
    int insertAt = -1;
    int keyLine = -1;
    int afterValues = -1;
    int timeLine = -1;
    bool valuesSeen = false;
    std::u16string valueName;
    std::u16string scratch;
    Lines reader{original.constData(), original.size()};
    const char *begin = nullptr;
    const char *end = nullptr;
    while (reader.next(&begin, &end)) {
        const int first = reader.number - 1;
        const char *p = skipSpaces(begin, end);
        if (p == end)
            continue;
        // Lines before the key line are passed over; a block where none is found is left unchanged
        // by the return below.
        if (keyLine < 0) {
            if (*p == '[')
                keyLine = afterValues = first;
            continue;
        }
        // Notes count only between the key line and the first value; a "#" line among or after the
        // values is passed over like any other non-value line.
        if (*p == '#' && !valuesSeen) {
            if (startsWith(p, end, "#time="))
                timeLine = first;
            afterValues = first;
            continue;
        }
        if (*p != '"' && *p != '@')
            continue;
        quint32 type = None;
        if (!parseValueLine(p, end, reader, &valueName, &type, nullptr, scratch))
            continue;
        valuesSeen = true;
        // reader has consumed the value's continuation lines, so first to last covers all of it.
        const int last = reader.number - 1;
        // With several definitions of the name, the last one's lines are replaced. In the block
        // above, setting "a" finds "b" greater, so insertAt is 3 and the new line goes before it.
        if (sameName(valueName, name)) {
            spelling = QStringView(valueName.data(), qsizetype(valueName.size())).toString();
            replaceFirst = first;
            replaceLast = last;
        } else if (insertAt < 0 &&
                   compareNames(QStringView(valueName.data(), qsizetype(valueName.size())), name) >
                       0) {
            insertAt = first;
        }
        afterValues = last;
    }

    if (keyLine < 0)
        return;
    // keyLine and timeLine lie before every value line, so erasing and inserting value lines
    // leaves their indices valid for the restamp below.
    if (replaceFirst >= 0) {
        lines.erase(lines.begin() + replaceFirst, lines.begin() + replaceLast + 1);
        lines.insert(replaceFirst, valueLine(spelling, valueData));
    } else {
        lines.insert(insertAt >= 0 ? insertAt : afterValues + 1, valueLine(spelling, valueData));
    }

    // A fresh modification time, in both the key line and "#time=".
    const Stamp time = stamp();
    // A key line without a time keeps its text; the "#time=" line is still replaced or added.
    restampKeyLine(lines[keyLine], time.seconds);
    if (timeLine >= 0)
        lines[timeLine] = time.timeLine;
    else
        lines.insert(keyLine + 1, time.timeLine);

    // From here on the block is written from its own text, not from its byte range in content.
    block.text = lines.join('\n');
    block.edited = true;
}
