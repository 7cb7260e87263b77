// The Wine registry file on any bytes. A file that loads is queried key by key, written back
// unedited (the same bytes), edited once (a string set on a key that exists or a new one, or a
// key removed, chosen from the input), written and read again. What was not edited must come
// back as it was:
// - a block is a key line with the lines after it up to the next key line (the lines before
//   the first key line form one too); blank lines are not part of any block, because the class
//   keeps them with the key line that follows and so drops or adds them with that key;
// - every block of a key that was not edited comes back byte for byte and in its order: the
//   only blocks that may go are those of the edited key (setString rewrites its last block;
//   removeKey drops the blocks of the key and of every key below it), and the only one that may
//   come is that key's rewritten or new block (for removeKey, a bare key line of the parent);
// - read through the class, every key is still there (but the removed ones, and with the set
//   key and its parents added), with the same values, but the one value that was set.
// The query that discovery reads with answers as the tree does for the keys it is asked for,
// and refuses the same inputs with the same log lines, whatever its buffer's size. The same
// edit streamed into a copy of the file, without the tree, writes the same bytes.
#include "platform/wine/registry/wineregistry.h"
#include "fuzzworkspace.h"
#include "platform/wine/registry/wineregedit.h"
#include "platform/wine/registry/wineregquery.h"
#include "system/safefolder.h"

#include <QFileInfo>

#include <QFile>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using Check = FuzzWorkspace;

// Keys and names compare as the registry compares them: unit by unit, in lower case.
QString fold(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded)
        c = c.toLower();
    return folded;
}

bool isBlank(const QByteArray &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    });
}

// The blocks of a file that loads, blank lines left out. A line whose first non-blank
// character is "[" is a key line there: no value line or continuation line of one starts so.
QList<QByteArrayList> blocksOf(const QByteArray &text)
{
    QList<QByteArrayList> blocks{QByteArrayList()};
    for (const QByteArray &line : text.split('\n')) {
        if (isBlank(line))
            continue;
        if (line.trimmed().startsWith('['))
            blocks.append(QByteArrayList());
        // A line feed added at the end of the file before a new block changes no line.
        blocks.last().append(line);
    }
    return blocks;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    Check::check(file.open(QIODevice::ReadOnly), "cannot read the written registry back");
    return file.readAll();
}

// Every key, depth first, "\"-joined as subKeys spells the names; walked without recursion,
// since a hostile file nests keys as deep as it likes.
QStringList allKeys(const WineRegistry &registry)
{
    QStringList keys;
    QStringList pending = registry.subKeys(QString());
    std::reverse(pending.begin(), pending.end());
    while (!pending.isEmpty()) {
        const QString key = pending.takeLast();
        Check::check(registry.hasKey(key), "subKeys names a key that hasKey does not know");
        keys.append(key);
        const QStringList children = registry.subKeys(key);
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            Check::check(!child->isEmpty() && !child->contains(QLatin1Char('\\')),
                         "subKeys gives an empty name or a path");
            pending.append(key + QLatin1Char('\\') + *child);
        }
    }
    return keys;
}

QSet<QString> foldedSet(const QStringList &keys)
{
    QSet<QString> folded;
    for (const QString &key : keys)
        folded.insert(fold(key));
    return folded;
}

// Value names to ask for: the default value and the names of the file's value lines, read
// roughly ("\\" and "\"" unescaped); a name that matches no value is asked for all the same.
QStringList candidateNames(const QByteArray &text)
{
    QStringList names{QString()};
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith('"'))
            continue;
        QByteArray name;
        for (int i = 1; i < trimmed.size() && trimmed[i] != '"'; ++i) {
            if (trimmed[i] == '\\' && i + 1 < trimmed.size())
                ++i;
            name += trimmed[i];
        }
        const QString decoded = QString::fromUtf8(name);
        if (!names.contains(decoded))
            names.append(decoded);
        if (names.size() == 16)
            break;
    }
    return names;
}

// The edit is chosen by a hash of the whole input, so that every mutation tries another one.
quint32 hashOf(const QByteArray &data)
{
    quint32 hash = 2166136261u;
    for (char c : data)
        hash = (hash ^ quint8(c)) * 16777619u;
    return hash;
}

quint32 mix(quint32 value)
{
    value ^= value >> 16;
    value *= 0x7feb352du;
    value ^= value >> 15;
    return value;
}

// Up to 11 UTF-16 units from the input: control characters, quotes, backslashes, brackets and
// lone surrogates included, all of which must survive the file.
QString fragment(const QByteArray &input, quint32 seed)
{
    QString text;
    const int length = int(seed % 12);
    const int start = int((seed >> 4) % quint32(input.size()));
    for (int i = start; text.size() < length && i + 1 < input.size(); i += 2)
        text.append(QChar(ushort(quint8(input[i]) | quint8(input[i + 1]) << 8)));
    return text;
}

QByteArray utf16(const QString &text)
{
    QByteArray data;
    for (QChar c : text) {
        data.append(char(c.unicode() & 0xff));
        data.append(char(c.unicode() >> 8));
    }
    return data + QByteArray(2, '\0');
}

bool below(const QString &foldedKey, const QString &foldedTop)
{
    return foldedKey == foldedTop || foldedKey.startsWith(foldedTop + QLatin1Char('\\'));
}

struct Edit
{
    enum Kind { SetExisting, SetNew, Remove };
    Kind kind = SetNew;
    QString key; // normalised: components without empty ones
    QString name;
    QString text;
};

Edit chooseEdit(const QByteArray &input, const QStringList &keys, const QStringList &names)
{
    const quint32 hash = hashOf(input);
    Edit edit;
    const QString some = keys.isEmpty() ? QString() : keys.at(int(mix(hash) % keys.size()));
    if (keys.isEmpty()) {
        edit.kind = Edit::SetNew;
        edit.key = QStringLiteral("k") + fragment(input, mix(hash + 1));
    } else if (hash % 4 <= 1) {
        edit.kind = Edit::SetExisting;
        edit.key = some;
    } else if (hash % 4 == 2) {
        edit.kind = Edit::SetNew;
        edit.key = some + QStringLiteral("\\k") + fragment(input, mix(hash + 1));
    } else {
        edit.kind = Edit::Remove;
        edit.key = some;
    }
    edit.key = edit.key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
    edit.name = hash % 4 == 0 ? names.at(int(mix(hash + 2) % names.size()))
                              : fragment(input, mix(hash + 3));
    edit.text = fragment(input, mix(hash + 4));
    return edit;
}

// The blocks of after are those of before, but those dropped and at most one added (none for
// an unedited key). Answers the counts, and the added block's index in addedAt.
void compareBlocks(const QList<QByteArrayList> &before, const QList<QByteArrayList> &after,
                   int *dropped, int *added, int *addedAt)
{
    *dropped = 0;
    *added = 0;
    *addedAt = -1;
    Check::check(!after.isEmpty() && after.first() == before.first(),
                 "the lines before the first key changed");
    int next = 1;
    for (int i = 1; i < after.size(); ++i) {
        int found = next;
        while (found < before.size() && before.at(found) != after.at(i))
            ++found;
        if (found == before.size()) {
            // The new block carries the current time, so it matches no block of the input.
            Check::check(++*added == 1, "more than one block was added or changed");
            *addedAt = i;
            continue;
        }
        *dropped += found - next;
        next = found + 1;
    }
    *dropped += int(before.size()) - next;
}

struct ValueRead
{
    bool found = false;
    WineRegistry::Value value;

    bool operator==(const ValueRead &other) const
    {
        return found == other.found &&
               (!found || (value.type == other.value.type && value.data == other.value.data));
    }
};

ValueRead read(const WineRegistry &registry, const QString &key, const QString &name)
{
    ValueRead result;
    result.found = registry.value(key, name, &result.value);
    return result;
}

QStringList messages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    messages.append(message);
}

// Discovery's keys, the root and some of the file's keys, asked with their sub-keys' values.
void compareQuery(const QString &path, const QByteArray &input, const WineRegistry &tree,
                  bool loaded, const QStringList &treeMessages, const QStringList &keys)
{
    const quint32 hash = mix(hashOf(input) + 5);
    QStringList asked{QStringLiteral("Software\\Adobe\\Photoshop"),
                      QStringLiteral("Software\\Wow6432Node\\Adobe\\Photoshop"), QString()};
    for (int i = 0; i < 4 && !keys.isEmpty(); ++i)
        asked.append(keys.at(int(mix(hash + quint32(i)) % quint32(keys.size()))));
    WineRegQuery query;
    if (hash % 3 != 0)
        query.setPieceSize(1 + qsizetype(hash % 97));
    const QList<WineRegScan::Level> levels = WineRegScan::levels();
    query.setScanLevel(levels.at(int((hash >> 8) % quint32(levels.size()))));
    for (const QString &key : std::as_const(asked))
        query.ask(key, true);

    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    const bool queried = query.load(path);
    qInstallMessageHandler(previous);
    Check::check(queried == loaded, "the query and the tree disagree on whether the file loads");
    Check::check(messages == treeMessages, "the query and the tree log other lines");
    if (!loaded)
        return;
    Check::check(query.architecture() == tree.architecture(),
                 "the query and the tree disagree on the architecture");
    const QStringList names = candidateNames(input);
    for (const QString &key : std::as_const(asked)) {
        Check::check(query.answers(key, true), "the query does not answer for an asked key");
        Check::check(query.hasKey(key) == tree.hasKey(key),
                     "the query and the tree disagree on a key");
        const QStringList subKeys = tree.subKeys(key);
        Check::check(query.subKeys(key) == subKeys,
                     "the query and the tree disagree on the sub-keys");
        for (const QString &subKey : subKeys.mid(0, 16)) {
            const QString below = key + QLatin1Char('\\') + subKey;
            for (const QString &name : names) {
                WineRegistry::Value mine;
                WineRegistry::Value theirs;
                const bool found = query.value(below, name, &mine);
                Check::check(found == tree.value(below, name, &theirs) &&
                                 (!found || (mine.type == theirs.type && mine.data == theirs.data)),
                             "the query and the tree disagree on a value");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzWorkspace &workspace = FuzzWorkspace::instance();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString path = workspace.write(QStringLiteral("system.reg"), data, size);

    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    WineRegistry before;
    const bool loaded = before.load(path);
    qInstallMessageHandler(previous);
    const QStringList treeMessages = messages;
    const QStringList keys = loaded ? allKeys(before) : QStringList();
    compareQuery(path, input, before, loaded, treeMessages, keys);
    if (!loaded)
        return 0;
    QStringList names = candidateNames(input);

    WineRegistry edited;
    Check::check(edited.load(path), "the file loads once but not twice");
    Check::check(edited.save(), "an unedited registry cannot be written");
    Check::check(readAll(path) == input, "an unedited registry is not written back as it was");

    const Edit edit = chooseEdit(input, keys, names);
    if (!names.contains(edit.name))
        names.append(edit.name);
    const WineRegFormat::Stamp stamp = WineRegFormat::now();
    edited.setStamp(stamp);
    if (edit.kind == Edit::Remove)
        Check::check(edited.removeKey(edit.key), "an existing key cannot be removed");
    else
        edited.setString(edit.key, edit.name, edit.text);
    Check::check(edited.save(), "an edited registry cannot be written");
    const QByteArray output = readAll(path);

    // The same edit streamed, the pieces' boundaries anywhere.
    const QString copy = workspace.write(QStringLiteral("streamed.reg"), data, size);
    WineRegEdit streamed(edit.key);
    streamed.setStamp(stamp);
    const quint32 pieces = mix(hashOf(input) + 6);
    if (pieces % 3 != 0)
        streamed.setPieceSize(1 + qsizetype(pieces % 97));
    const QList<WineRegScan::Level> levels = WineRegScan::levels();
    streamed.setScanLevel(levels.at(int((pieces >> 8) % quint32(levels.size()))));
    if (edit.kind == Edit::Remove)
        streamed.removeKey();
    else
        streamed.setString(edit.name, edit.text);
    Check::check(streamed.apply(SafeFolder::open(QFileInfo(copy).path()),
                                QStringLiteral("streamed.reg")) == WineRegEdit::Result::Written,
                 "the streamed edit was not written");
    Check::check(readAll(copy) == output, "the streamed edit writes other bytes than the tree");

    int dropped = 0;
    int added = 0;
    int addedAt = -1;
    const QList<QByteArrayList> inputBlocks = blocksOf(input);
    const QList<QByteArrayList> outputBlocks = blocksOf(output);
    compareBlocks(inputBlocks, outputBlocks, &dropped, &added, &addedAt);
    switch (edit.kind) {
    case Edit::SetExisting:
    case Edit::SetNew:
        Check::check(added == 1, "setString wrote no block");
        Check::check(dropped <= 1, "setString dropped more than the block it rewrote");
        break;
    case Edit::Remove:
        Check::check(dropped >= 1, "removeKey dropped no block");
        Check::check(added == 0 || (outputBlocks.at(addedAt).size() == 2 &&
                                    outputBlocks.at(addedAt).at(1).startsWith("#time=")),
                     "removeKey added a block with values");
        break;
    }

    WineRegistry after;
    Check::check(after.load(path), "the written registry does not load");

    // The keys: as before, less the removed ones, with the set key and its parents.
    const QString editedKey = fold(edit.key);
    QSet<QString> expected;
    for (const QString &key : keys) {
        if (edit.kind != Edit::Remove || !below(fold(key), editedKey))
            expected.insert(fold(key));
    }
    if (edit.kind != Edit::Remove) {
        const QStringList parts = editedKey.split(QLatin1Char('\\'));
        for (int i = 1; i <= parts.size(); ++i)
            expected.insert(parts.mid(0, i).join(QLatin1Char('\\')));
    }
    Check::check(foldedSet(allKeys(after)) == expected, "the keys are not the expected ones");

    // The values of the edited key and of a sample of the others (all keys in a small file).
    QStringList sample = keys.mid(0, 48);
    sample.append(edit.key);
    const QString editedName = fold(edit.name);
    for (const QString &key : std::as_const(sample)) {
        const bool removed = edit.kind == Edit::Remove && below(fold(key), editedKey);
        for (const QString &name : std::as_const(names)) {
            const ValueRead now = read(after, key, name);
            if (removed) {
                Check::check(!now.found, "a value of a removed key is still there");
            } else if (edit.kind != Edit::Remove && fold(key) == editedKey &&
                       fold(name) == editedName) {
                Check::check(now.found && now.value.type == WineRegistry::String &&
                                 now.value.data == utf16(edit.text),
                             "the set string does not read back as set");
            } else {
                Check::check(now == read(before, key, name), "a value that was not set changed");
            }
        }
    }
    return 0;
}
