#include "platform/wine/registry/wineregedit.h"

#include "platform/wine/registry/wineregformat.h"
#include "platform/wine/registry/wineregistry.h"
#include "platform/wine/registry/wineregkeyresolver.h"
#include "platform/wine/registry/wineregkeys.h"
#include "platform/wine/registry/wineregscan.h"
#include "system/hostfile.h"

#include <QDebug>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

using namespace WineRegFormat;

namespace {

// A file that changes between its two readings is edited again from the start, a few times.
constexpr int attempts = 3;
// What one reading may hold back before its changes settle, in pieces (4 MB of 256 KB ones); a
// larger block takes two readings.
constexpr qsizetype heldPieces = 16;
// Past every byte of a file: no key sorts after the ones read yet.
constexpr qint64 maxKeyEnd = std::numeric_limits<qint64>::max();

// How the key of a key line stands to the edited key.
struct Relation
{
    enum Kind { Above, Same, Below, Apart };
    Kind kind = Apart;
    int common = 0;     // the leading names both share
    bool after = false; // Apart: its first name that differs sorts after the edited key's
};

// A name against a folded one, in the order of the tree's keys; bytes are ASCII.
int compareName(const char *bytes, qsizetype size, const QString &folded)
{
    const qsizetype common = std::min<qsizetype>(size, folded.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t mine = foldUnit(static_cast<unsigned char>(bytes[i]));
        const char16_t theirs = folded.at(i).unicode();
        if (mine != theirs)
            return mine < theirs ? -1 : 1;
    }
    return size < folded.size() ? -1 : (size > folded.size() ? 1 : 0);
}

int compareName(QStringView name, const QString &folded)
{
    const qsizetype common = std::min<qsizetype>(name.size(), folded.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t mine = foldUnit(name[i].unicode());
        const char16_t theirs = folded.at(i).unicode();
        if (mine != theirs)
            return mine < theirs ? -1 : 1;
    }
    return name.size() < folded.size() ? -1 : (name.size() > folded.size() ? 1 : 0);
}

// A change at one place of the file.
struct Splice
{
    enum Kind {
        Block,   // a key's block, after a line feed that ends the line before
        Line,    // a line, where a line starts (after the last line: on a line of its own)
        Replace, // text in place of the bytes up to end
    };
    qint64 at = 0;
    qint64 end = 0; // at, but for Replace
    Kind kind = Replace;
    QByteArray text;
};

// A value line of the edited key's block.
struct ValueLines
{
    qint64 begin = -1; // its first line's start
    qint64 end = -1;   // its last line's end, before the line feed
    QString spelling;
};

// The first value line whose name sorts after a value's name.
struct Greater
{
    int index = -1; // among the block's value lines
    qint64 at = -1; // its start
};

// The edited key's last block, as far as setting its values needs it.
struct KeyBlock
{
    qint64 stampBegin = 0;   // after the key line's closing bracket
    qint64 stampEnd = 0;     // the key line's end, before its line feed
    qint64 afterKeyLine = 0; // where a "#time=" line goes when there is none
    qint64 timeBegin = -1;   // the last "#time=" line before the values
    qint64 timeEnd = -1;
    qint64 afterValues = 0; // where a value after all the others goes
    bool valuesSeen = false;
    int count = 0;             // value lines
    QVector<ValueLines> match; // per value set: the last line of its name
    QVector<Greater> greater;  // per value set
};

// What the first reading found: everything the edit needs to know of the file.
struct Plan
{
    qint64 size = 0;
    SafeFolder::Digest digest;
    QStringList spelling;     // the names of the key's path as the file first spells them
    bool hasBlock = false;    // setting: the key has a key line of its own
    KeyBlock block;           // setting: its last one
    qint64 insertAt = -1;     // where a new key line goes; -1: at the end
    bool exists = false;      // removing: the key or a key below it has a key line
    bool parentStays = false; // removing: the parent has a key line or other sub-keys
    QVector<QPair<qint64, qint64>> dropped; // removing: the blocks of the key and below it
};

// The first reading: checks every line as the tree's reader does and fills the plan.
class Planner
{
public:
    Planner(const QStringList &names, bool removing, const QStringList &valueNames)
        : depth(int(names.size()))
        , removing(removing)
        , valueNames(valueNames)
    {
        for (const QString &name : names)
            folded.append(fold(name));
    }

    Plan plan;
    // Single reading: takes each piece's walked bytes, and may stop the reading. No checksum.
    std::function<bool(const char *data, qsizetype size)> stream;
    // Whether stream stopped the reading.
    bool stopped = false;

    bool read(const SafeFolder &folder, const QString &name, qsizetype pieceSize,
              WineRegScan::Level level, bool *missing)
    {
        scanner.level = level;
        const QString path = folder.filePath(name);
        walk = Walk();
        walk.path = path;
        const auto keyLine = [this](const char *p, const char *end, const char *closing,
                                    qsizetype blockStart) {
            return key(p, end, closing, blockStart);
        };
        const auto valueLine = [this](const char *p, const char *end, Lines &lines) {
            return value(p, end, lines);
        };
        const auto noteLine = [this](const char *p, const char *end) { note(p, end); };
        bool refused = false;
        const auto consume = [&](const char *data, qsizetype size, bool last) -> qsizetype {
            const qsizetype whole = WineRegScan::wholeLines(data, size, last);
            if (whole == 0 && !last)
                return 0;
            piece = data;
            pieceEnd = data + whole;
            qsizetype used = whole;
            switch (WineRegScan::scanLines(walk, scanner, data, whole, last, keyLine, valueLine,
                                           noteLine)) {
            case WalkResult::Ok:
                break;
            case WalkResult::NeedMore:
                used = walk.done;
                break;
            case WalkResult::Failed:
                refused = true;
                return -1;
            }
            base += used;
            if (stream) {
                if (!stream(data, used)) {
                    stopped = true;
                    return -1;
                }
            } else {
                plan.digest.add(data, used);
            }
            return used;
        };
        QString reason;
        const HostFile::Result result = HostFile::readPieces(
            folder, name, WineRegistry::maxFileSize, pieceSize, consume, &reason);
        if (!WineRegistry::opened(path, result, reason, missing) || refused || stopped)
            return false;
        plan.size = base;
        endBlock(base);
        return true;
    }

    // Where the bytes end that no change can still reach from what is read so far: the blank
    // lines at the end go with a key line to come, and a block of the key may still grow.
    qint64 safe() const
    {
        qint64 at = base - walk.blank;
        if (collecting)
            at = std::min(at, sameStart);
        if (inDropped)
            at = std::min(at, dropStart);
        return at;
    }

private:
    qint64 offset(const char *p) const { return base + (p - piece); }
    const char *lineStart(const char *p) const
    {
        while (p > piece && p[-1] != '\n')
            --p;
        return p;
    }
    // A line's end before its line feed, from the end Lines gives (before a carriage return).
    const char *lineEnd(const char *end) const
    {
        return end < pieceEnd && *end == '\r' ? end + 1 : end;
    }
    // Where the next line starts; the end of the file after its last line.
    const char *nextLine(const char *end) const
    {
        end = lineEnd(end);
        return end < pieceEnd ? end + 1 : end;
    }

    // The scan has found the key line's closing bracket: the line is whole.
    WineRegScan::Values key(const char *p, const char *end, const char *closing,
                            qsizetype blockStart)
    {
        const Relation relation = relate(p, end);
        plan.spelling += pending;
        endBlock(base + blockStart);
        const qint64 start = base + blockStart;
        const bool inKey = relation.kind == Relation::Same || relation.kind == Relation::Below;
        collecting = false;
        if (removing) {
            inDropped = inKey;
            dropStart = start;
            plan.exists = plan.exists || inKey;
            // The parent keeps a key line of its own, or a sub-key beside the removed one.
            if ((relation.kind == Relation::Above && relation.common == depth - 1) ||
                (relation.kind == Relation::Apart && relation.common == depth - 1))
                plan.parentStays = true;
            // A key line for the parent goes before the first block that stays and sorts
            // after it: below it, or after it among its siblings.
            if (!inKey && plan.insertAt < 0 && relation.kind == Relation::Apart &&
                (relation.after || relation.common == depth - 1))
                plan.insertAt = start;
            return WineRegScan::Values::Check;
        }
        // A new key goes before the first block that sorts after it: below it, or after it
        // among its siblings.
        if (plan.insertAt < 0 && (relation.kind == Relation::Below ||
                                  (relation.kind == Relation::Apart && relation.after)))
            plan.insertAt = start;
        if (relation.kind == Relation::Same) {
            // Only the last block of the key is edited: each one starts afresh.
            plan.hasBlock = true;
            collecting = true;
            sameStart = start;
            KeyBlock &block = plan.block;
            block = KeyBlock();
            block.stampBegin = offset(closing);
            block.stampEnd = offset(lineEnd(end));
            block.afterKeyLine = block.afterValues = offset(nextLine(end));
            block.match.resize(valueNames.size());
            block.greater.resize(valueNames.size());
        }
        return collecting ? WineRegScan::Values::Read : WineRegScan::Values::Check;
    }

    void endBlock(qint64 end)
    {
        if (!inDropped)
            return;
        inDropped = false;
        if (!plan.dropped.isEmpty() && plan.dropped.last().second == dropStart)
            plan.dropped.last().second = end;
        else
            plan.dropped.append({dropStart, end});
    }

    // The key line's relation to the edited key, reading its names only as far as that takes.
    // The names it shares with the edited key that were not spelled yet go to pending.
    Relation relate(const char *p, const char *end)
    {
        Relation relation;
        pending.clear();
        // Plain names are read from the bytes; a line with anything else is unescaped whole.
        int index = 0;
        const char *start = p;
        for (const char *q = p;;) {
            while (q < end && WineRegKeyResolver::isPlain(*q))
                ++q;
            if (q == end)
                break;
            const bool last = *q == ']';
            if (!last && (*q != '\\' || end - q < 2 || q[1] != '\\'))
                break;
            if (q > start) {
                if (index == depth) {
                    relation.kind = Relation::Below;
                    relation.common = depth;
                    return relation;
                }
                const int order = compareName(start, q - start, folded.at(index));
                if (order != 0) {
                    relation.kind = Relation::Apart;
                    relation.common = index;
                    relation.after = order > 0;
                    return relation;
                }
                if (index >= plan.spelling.size())
                    pending.append(QString::fromLatin1(start, int(q - start)));
                ++index;
            }
            if (last) {
                relation.kind = index == depth ? Relation::Same : Relation::Above;
                relation.common = index;
                return relation;
            }
            q += 2;
            start = q;
        }

        pending.clear();
        unescape(p, end, ']', name);
        WineRegKeys::Names names{QStringView(name.data(), qsizetype(name.size()))};
        QStringView part;
        index = 0;
        while (names.next(&part)) {
            if (index == depth) {
                relation.kind = Relation::Below;
                relation.common = depth;
                return relation;
            }
            const int order = compareName(part, folded.at(index));
            if (order != 0) {
                relation.kind = Relation::Apart;
                relation.common = index;
                relation.after = order > 0;
                return relation;
            }
            if (index >= plan.spelling.size())
                pending.append(part.toString());
            ++index;
        }
        relation.kind = index == depth ? Relation::Same : Relation::Above;
        relation.common = index;
        return relation;
    }

    bool value(const char *p, const char *end, Lines &lines)
    {
        quint32 type = WineRegistry::None;
        if (!collecting)
            return parseValueLine(p, end, lines, nullptr, &type, nullptr, scratch);
        const char *begin = lineStart(p);
        if (!parseValueLine(p, end, lines, &name, &type, nullptr, scratch))
            return false;
        const char *next = lines.data + lines.pos;
        const char *last = next > lines.data && next[-1] == '\n' ? next - 1 : next;
        KeyBlock &block = plan.block;
        const QStringView read(name.data(), qsizetype(name.size()));
        for (int i = 0; i < valueNames.size(); ++i) {
            if (compareNames(read, valueNames.at(i)) == 0)
                block.match[i] = {offset(begin), offset(last), read.toString()};
            else if (block.greater.at(i).index < 0 && compareNames(read, valueNames.at(i)) > 0)
                block.greater[i] = {block.count, offset(begin)};
        }
        ++block.count;
        block.valuesSeen = true;
        block.afterValues = offset(next);
        return true;
    }

    // "#" lines before the values: the time line, and after them the values go.
    void note(const char *p, const char *end)
    {
        if (!collecting || plan.block.valuesSeen)
            return;
        KeyBlock &block = plan.block;
        if (startsWith(p, end, "#time=")) {
            block.timeBegin = offset(lineStart(p));
            block.timeEnd = offset(lineEnd(end));
        }
        block.afterValues = offset(nextLine(end));
    }

    WineRegScan::Scanner scanner;
    Walk walk;
    const int depth;
    const bool removing;
    const QStringList valueNames;
    QStringList folded; // the edited key's names
    QStringList pending;
    std::u16string name;
    std::u16string scratch;
    const char *piece = nullptr; // the piece being walked, and where its whole lines end
    const char *pieceEnd = nullptr;
    qint64 base = 0; // the piece's offset in the file
    bool collecting = false;
    bool inDropped = false;
    qint64 dropStart = 0;
    qint64 sameStart = 0; // the start of the key's block being read
};

// A value line set in the key's block: its name as its line spells it.
struct Item
{
    QString spelling;
    QByteArray data;
};

// Lines added among the block's value lines before the one of that index (all of them: after).
struct Gap
{
    int index;
    qint64 at;
    QVector<Item> items;
};

// The file copied with the changes as it passes: in a second reading, whose bytes are checked
// against the first's, or behind the only reading, the changes handed over as they are known.
class Copier
{
public:
    Copier(const QVector<Splice> &splices, const SafeFolder::PieceWriter &write,
           bool checking = true)
        : splices(splices)
        , write(write)
        , checking(checking)
    {}

    // More changes, all at or after the bytes taken so far, in file order.
    void add(const Splice &splice) { splices.append(splice); }

    qsizetype consume(const char *data, qsizetype size, bool atEnd)
    {
        const qint64 base = done;
        done += size;
        if (checking)
            digest.add(data, size);
        qint64 at = base;
        while (next < splices.size() &&
               (splices.at(next).at < done || (atEnd && splices.at(next).at == done))) {
            const Splice &splice = splices.at(next++);
            if (!copy(data, base, at, splice.at))
                return -1;
            at = std::max(at, splice.at);
            bool ok = true;
            switch (splice.kind) {
            case Splice::Block:
                ok = (lastByte == '\n' || put("\n", 1)) && put(splice.text);
                break;
            case Splice::Line:
                ok = lastByte == '\n' ? put(splice.text) && put("\n", 1)
                                      : put("\n", 1) && put(splice.text);
                break;
            case Splice::Replace:
                ok = put(splice.text);
                break;
            }
            if (!ok)
                return -1;
            skipTo = std::max(skipTo, splice.end);
        }
        return copy(data, base, at, done) ? size : -1;
    }

    // Writes what is still held; false when the write failed.
    bool flush()
    {
        if (!held.isEmpty() && !writeFailed)
            writeFailed = !write(held.constData(), held.size());
        held.clear();
        return !writeFailed;
    }
    bool finished() const { return next == splices.size(); }
    qint64 size() const { return done; }
    const SafeFolder::Digest &read() const { return digest; }

private:
    // Small pieces are gathered, so that the file is written in few large writes.
    bool put(const char *data, qint64 size)
    {
        if (size <= 0)
            return true;
        lastByte = data[size - 1];
        if (held.size() + size > gather && !flush())
            return false;
        if (size >= gather) {
            writeFailed = !write(data, size);
            return !writeFailed;
        }
        held.append(data, int(size));
        return true;
    }
    bool put(const QByteArray &text) { return put(text.constData(), text.size()); }
    // The file's bytes from..to of the piece at base, but those a change took out.
    bool copy(const char *data, qint64 base, qint64 from, qint64 to)
    {
        from = std::max(from, skipTo);
        return to <= from || put(data + (from - base), to - from);
    }

    static constexpr qint64 gather = 64 * 1024;
    QVector<Splice> splices;
    const SafeFolder::PieceWriter &write;
    const bool checking;
    QByteArray held; // written by flush()
    int next = 0;
    qint64 done = 0;   // bytes of the file read
    qint64 skipTo = 0; // the end of the bytes the last change took out
    char lastByte = 0;
    bool writeFailed = false;
    SafeFolder::Digest digest;
};

} // namespace

WineRegEdit::WineRegEdit(const QString &key)
    : key(key)
{}

void WineRegEdit::setString(const QString &name, const QString &text)
{
    values.append({name, stringData(text)});
}

void WineRegEdit::setDword(const QString &name, quint32 number)
{
    values.append({name, dwordData(number)});
}

void WineRegEdit::removeKey()
{
    removing = true;
}

void WineRegEdit::setStamp(const Stamp &time)
{
    stamp = time;
    hasStamp = true;
}

void WineRegEdit::setPieceSize(qsizetype size)
{
    pieceSize = std::max<qsizetype>(size, 1);
}

void WineRegEdit::setScanLevel(WineRegScan::Level level)
{
    scanLevel = level;
}

bool WineRegEdit::isMissing() const
{
    return missing;
}

QString WineRegEdit::path() const
{
    return filePath;
}

WineRegEdit::Result WineRegEdit::apply(const SafeFolder &folder, const QString &name)
{
    filePath = folder.filePath(name);
    missing = false;
    const Stamp time = hasStamp ? stamp : now();
    QStringList names;
    WineRegKeys::Names walk{key};
    QStringView part;
    while (walk.next(&part))
        names.append(part.toString());
    const int depth = int(names.size());
    if (removing && depth == 0)
        return Result::NoKey; // the root is no key to remove
    QStringList valueNames;
    for (const Value &value : std::as_const(values))
        valueNames.append(value.name);

    // The changes a plan asks for, in file order; size is where what sorts after every key goes.
    const auto splicesOf = [&](const Plan &plan, qint64 size) {
        QVector<Splice> splices;
        // The names of a new key line: those the file has as it first spells them.
        const auto keyLineOf = [&](int length) {
            QStringList spelled = names.mid(0, length);
            for (int i = 0; i < length && i < plan.spelling.size(); ++i)
                spelled[i] = plan.spelling.at(i);
            return keyLines(spelled, time);
        };
        const qint64 insertAt = plan.insertAt >= 0 ? plan.insertAt : size;
        if (removing) {
            for (const auto &range : plan.dropped)
                splices.append({range.first, range.second, Splice::Replace, QByteArray()});
            // Wine keeps the parent key itself: it needs a line once nothing else names it.
            if (depth > 1 && !plan.parentStays)
                splices.append({insertAt, insertAt, Splice::Block, keyLineOf(depth - 1)});
        } else {
            // The values, set one after the other as the tree sets them: a line of the name is
            // replaced (the last one; its name keeps its spelling), else the value goes before
            // the first line whose name sorts after it, or after all of them.
            KeyBlock block = plan.hasBlock ? plan.block : KeyBlock();
            block.match.resize(values.size());
            block.greater.resize(values.size());
            if (!plan.hasBlock)
                block.afterValues = insertAt;
            QVector<Splice> replaced;
            QVector<Gap> gaps;
            for (int i = 0; i < values.size(); ++i) {
                const Value &value = values.at(i);
                const ValueLines &match = block.match.at(i);
                if (match.begin >= 0) {
                    const auto same =
                        std::find_if(replaced.begin(), replaced.end(), [&](const Splice &splice) {
                            return splice.at == match.begin;
                        });
                    const Splice splice{match.begin, match.end, Splice::Replace,
                                        valueLine(match.spelling, value.data)};
                    if (same != replaced.end())
                        *same = splice;
                    else
                        replaced.append(splice);
                    continue;
                }
                Item *same = nullptr;
                for (Gap &gap : gaps) {
                    for (Item &item : gap.items) {
                        if (compareNames(item.spelling, value.name) == 0)
                            same = &item;
                    }
                }
                if (same) {
                    same->data = value.data;
                    continue;
                }
                const Greater &greater = block.greater.at(i);
                const int limit = greater.index >= 0 ? greater.index : block.count;
                bool placed = false;
                for (Gap &gap : gaps) {
                    if (gap.index > limit)
                        break;
                    for (int k = 0; k < gap.items.size() && !placed; ++k) {
                        if (compareNames(gap.items.at(k).spelling, value.name) > 0) {
                            gap.items.insert(k, {value.name, value.data});
                            placed = true;
                        }
                    }
                    if (placed)
                        break;
                }
                if (placed)
                    continue;
                auto gap = std::find_if(gaps.begin(), gaps.end(),
                                        [limit](const Gap &other) { return other.index >= limit; });
                if (gap == gaps.end() || gap->index != limit)
                    gap = gaps.insert(
                        gap, {limit, greater.index >= 0 ? greater.at : block.afterValues, {}});
                gap->items.append({value.name, value.data});
            }

            if (plan.hasBlock) {
                // A fresh modification time, in both the key line and "#time=".
                splices.append(
                    {block.stampBegin, block.stampEnd, Splice::Replace, ' ' + time.seconds});
                if (block.timeBegin >= 0)
                    splices.append(
                        {block.timeBegin, block.timeEnd, Splice::Replace, time.timeLine});
                else
                    splices.append(
                        {block.afterKeyLine, block.afterKeyLine, Splice::Line, time.timeLine});
                for (const Gap &gap : std::as_const(gaps)) {
                    for (const Item &item : gap.items)
                        splices.append(
                            {gap.at, gap.at, Splice::Line, valueLine(item.spelling, item.data)});
                }
                splices += replaced;
            } else {
                QByteArray text = keyLineOf(depth);
                for (const Gap &gap : std::as_const(gaps)) {
                    for (const Item &item : gap.items)
                        text += valueLine(item.spelling, item.data) + '\n';
                }
                splices.append({insertAt, insertAt, Splice::Block, text});
            }
        }
        // In file order; at one place what is put in comes before what is replaced.
        std::stable_sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) {
            return a.at != b.at ? a.at < b.at
                                : (a.kind != Splice::Replace && b.kind == Splice::Replace);
        });
        return splices;
    };

    // One reading: the file is checked and copied at once, each change put in as soon as what
    // is read settles it. A file that is not as Wine writes it (a key in two blocks, keys out
    // of order, a huge block of the key) can unsettle a change already made: the copy is
    // dropped and the file edited in two readings.
    bool again = false;
    bool unreadable = false;
    bool noKey = false;
    {
        Planner planner(names, removing, removing ? QStringList() : valueNames);
        const auto produce = [&](const SafeFolder::PieceWriter &write) {
            Copier copier({}, write, false);
            QVector<Splice> given; // the changes the copier has, all before fed
            QByteArray held;       // the bytes read and not yet copied: from fed
            qint64 fed = 0;
            qint64 read = 0;
            bool failed = false;
            planner.stream = [&](const char *data, qsizetype size) {
                const qint64 start = read;
                read += size;
                const qint64 safe = planner.safe();
                if (safe > fed) {
                    for (const Splice &splice : splicesOf(planner.plan, maxKeyEnd)) {
                        if (splice.at >= fed && splice.at < safe) {
                            copier.add(splice);
                            given.append(splice);
                        }
                    }
                    if (safe <= start) {
                        const qsizetype take = qsizetype(safe - fed);
                        failed = copier.consume(held.constData(), take, false) < 0;
                        held.remove(0, int(take));
                        held.append(data, int(size));
                    } else {
                        const qsizetype take = qsizetype(safe - start);
                        failed = copier.consume(held.constData(), held.size(), false) < 0 ||
                                 copier.consume(data, take, false) < 0;
                        held = QByteArray(data + take, int(size - take));
                    }
                    fed = safe;
                } else {
                    held.append(data, int(size));
                }
                if (held.size() > heldPieces * pieceSize)
                    again = true;
                return !failed && !again;
            };
            if (!planner.read(folder, name, pieceSize, scanLevel, &missing)) {
                unreadable = !planner.stopped;
                return false;
            }
            const Plan &plan = planner.plan;
            if (removing && !plan.exists) {
                noKey = true;
                return false;
            }
            const QVector<Splice> all = splicesOf(plan, plan.size);
            int settled = 0;
            while (settled < all.size() && all.at(settled).at < fed)
                ++settled;
            const auto same = [](const Splice &a, const Splice &b) {
                return a.at == b.at && a.end == b.end && a.kind == b.kind && a.text == b.text;
            };
            if (settled != given.size() ||
                !std::equal(given.cbegin(), given.cend(), all.cbegin(), same)) {
                again = true;
                return false;
            }
            for (int i = settled; i < all.size(); ++i)
                copier.add(all.at(i));
            if (copier.consume(held.constData(), held.size(), true) < 0 || !copier.flush())
                return false;
            again = !copier.finished();
            return !again;
        };
        if (folder.replaceFile(name, produce, SafeFolder::Owner::KeepOld))
            return Result::Written;
        if (unreadable)
            return Result::Unreadable;
        if (noKey)
            return Result::NoKey;
        if (!again) {
            qWarning() << QStringLiteral("Unable to write registry %1: %2")
                              .arg(filePath, folder.isValid() ? folder.errorString()
                                                              : QStringLiteral("no folder"));
            return Result::Unwritable;
        }
    }

    for (int attempt = 1;; ++attempt) {
        Planner planner(names, removing, removing ? QStringList() : valueNames);
        if (!planner.read(folder, name, pieceSize, scanLevel, &missing))
            return Result::Unreadable;
        const Plan &plan = planner.plan;
        if (removing && !plan.exists)
            return Result::NoKey;

        const QVector<Splice> splices = splicesOf(plan, plan.size);

        QString problem;
        bool changed = false;
        const auto produce = [&](const SafeFolder::PieceWriter &write) {
            Copier copier(splices, write);
            QString reason;
            const HostFile::Result result = HostFile::readPieces(
                folder, name, WineRegistry::maxFileSize, pieceSize,
                [&copier](const char *data, qsizetype size, bool atEnd) {
                    return copier.consume(data, size, atEnd);
                },
                &reason);
            if (!copier.flush())
                return false;
            if (result != HostFile::Result::Ok) {
                problem = reason;
                return false;
            }
            changed =
                !copier.finished() || copier.size() != plan.size || copier.read() != plan.digest;
            return !changed;
        };
        if (folder.replaceFile(name, produce, SafeFolder::Owner::KeepOld))
            return Result::Written;
        if (changed && attempt < attempts)
            continue;
        if (changed)
            problem = QStringLiteral("it changed while it was read");
        qWarning() << QStringLiteral("Unable to write registry %1: %2")
                          .arg(filePath, !problem.isEmpty() ? problem
                                         : folder.isValid() ? folder.errorString()
                                                            : QStringLiteral("no folder"));
        return Result::Unwritable;
    }
}
