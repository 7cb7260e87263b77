#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The text of Wine's registry files (system.reg): how names and strings are escaped, how value
// lines read and how key and value lines are written. Pure functions on bytes; the tree of keys
// is WineRegistry's.
namespace WineRegFormat {

// The first line of every registry file.
extern const char header[];

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline const char *skipSpaces(const char *p, const char *end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

bool startsWith(const char *p, const char *end, const char *prefix);

// The first byte c in [p, stop), or null. Lines and strings are short: a call for each costs
// more than the search, so it is done here sixteen bytes at a time.
inline const char *findByte(const char *p, const char *stop, char c)
{
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi8(c);
    while (stop - p >= 16) {
        const int hits = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), wanted));
        if (hits != 0)
            return p + __builtin_ctz(unsigned(hits));
        p += 16;
    }
    while (p < stop && *p != c)
        ++p;
    return p < stop ? p : nullptr;
#else
    return static_cast<const char *>(std::memchr(p, c, size_t(stop - p)));
#endif
}

// Walks a buffer line by line; lines come without their line feed and carriage return.
struct Lines
{
    const char *data;
    qsizetype size;
    qsizetype pos = 0;
    int number = 0;

    bool next(const char **begin, const char **end)
    {
        if (pos >= size)
            return false;
        const char *start = data + pos;
        const char *feed = findByte(start, data + size, '\n');
        const char *stop = feed ? feed : data + size;
        pos = (stop - data) + (feed ? 1 : 0);
        ++number;
        if (stop > start && stop[-1] == '\r')
            --stop;
        *begin = start;
        *end = stop;
        return true;
    }
};

// Where a walk through a file's lines stands; a file read in pieces keeps it between them.
struct Walk
{
    QString path;  // for the log
    int lines = 0; // lines before the piece
    bool header = false;
    bool inKey = false;
    QString arch;       // the "#arch=" of the file
    qsizetype done = 0; // after NeedMore: the bytes of the piece that are done with
    // Blank lines at the end of the pieces before, which go with the next key line.
    qsizetype blank = 0;
};
enum class WalkResult { Ok, Failed, NeedMore };

// Logs why a file is refused; false.
bool refuse(const QString &path, const char *what, int line);
bool refuseHeader(const QString &path);
bool isHeader(const char *begin, const char *end);

// Checks every line of a piece of the file as Wine reads it, logging the first bad one. The
// piece holds whole lines; last tells the file's last piece. key(name, end, blockStart) gets
// each key line after its "[", with where its block starts (the blank lines before it, below 0
// when they began in an earlier piece), and answers false for a malformed one; value(p, end, lines)
// each value line with its continuation lines, false for a malformed one; note(p, end) each line
// that starts with "#", from it. NeedMore: a line at the piece's end failed and may only lack the
// lines after it; walk.done says where it starts.
template<typename Key, typename Value, typename Note>
WalkResult walkLines(Walk &walk, const char *data, qsizetype size, bool last, Key &&key,
                     Value &&value, Note &&note)
{
    Lines lines{data, size};
    lines.number = walk.lines;
    const char *begin = nullptr;
    const char *end = nullptr;
    if (!walk.header) {
        if (!lines.next(&begin, &end) || !isHeader(begin, end)) {
            refuseHeader(walk.path);
            return WalkResult::Failed;
        }
        walk.header = true;
    }
    // Blank lines go with the key line after them, as Wine writes "\n[key]".
    qsizetype boundary = lines.pos - walk.blank;
    int number = lines.number;
    const auto fail = [&](const char *what) {
        if (!last && lines.pos >= size) {
            walk.done = std::max<qsizetype>(boundary, 0);
            walk.blank = walk.done - boundary;
            walk.lines = number;
            return WalkResult::NeedMore;
        }
        refuse(walk.path, what, lines.number);
        return WalkResult::Failed;
    };
    while (lines.next(&begin, &end)) {
        const char *p = skipSpaces(begin, end);
        if (p != end) {
            switch (*p) {
            case '[':
                if (!key(p + 1, end, boundary))
                    return fail("malformed key");
                walk.inKey = true;
                break;
            case '@':
            case '"':
                if (!walk.inKey)
                    return fail("value without key");
                if (!value(p, end, lines))
                    return fail("malformed value");
                break;
            case '#':
                if (!walk.inKey && startsWith(p, end, "#arch=")) {
                    walk.arch = QString::fromLatin1(p + 6, int(end - p - 6)).trimmed();
                    if (walk.arch != QLatin1String("win32") && walk.arch != QLatin1String("win64"))
                        return fail("unknown architecture");
                }
                note(p, end);
                break;
            case ';':
                break;
            default:
                return fail("unrecognised line");
            }
            boundary = lines.pos;
            number = lines.number;
        }
    }
    walk.lines = lines.number;
    walk.done = size;
    walk.blank = size - boundary;
    return WalkResult::Ok;
}

template<typename Key, typename Value>
WalkResult walkLines(Walk &walk, const char *data, qsizetype size, bool last, Key &&key,
                     Value &&value)
{
    return walkLines(walk, data, size, last, key, value, [](const char *, const char *) {});
}

// The registry compares names unit by unit after a simple lower-case mapping.
char16_t foldUnit(char16_t unit);
QString fold(QStringView text);
int compareNames(QStringView a, QStringView b);
// Orders folded names unit by unit, as Wine orders sibling keys.
int compareFolded(QStringView a, QStringView b);

// Where an escaped string that starts at p ends: after its end character ('"' for strings and
// value names, ']' for key names), or null when the line ends first. The one place that says
// which end character counts: only an escaping backslash hides one.
const char *stringEnd(const char *p, const char *end, char endChar);
// Reads an escaped string up to its end character as Wine writes it (C escapes, \x with up to
// four hex digits, octal, UTF-8). Returns what stringEnd() returns.
const char *unescape(const char *p, const char *end, char endChar, std::u16string &out);
// Writes text escaped as Wine does, so that Wine reads back exactly these units; the two
// specials are escaped too.
void escape(QByteArray &out, QStringView text, const char *specials);

// Parses one value line at p ('"' or '@') with its continuation lines, taken from lines. name
// and data may be null when only the syntax matters; data gets the bytes Windows would return.
bool parseValueLine(const char *p, const char *end, Lines &lines, std::u16string *name,
                    quint32 *type, QByteArray *data, std::u16string &scratch);

// A modification time as Wine writes it: seconds since 1970 after the key name, and the
// FILETIME (100 ns ticks since 1601) in hex on the "#time=" line.
struct Stamp
{
    QByteArray seconds;
    QByteArray timeLine;
};
Stamp now();

// A new key's block: a blank line, its key line and its "#time=" line.
QByteArray keyLines(const QStringList &names, const Stamp &stamp);
// A value's line, without its line feed; data is what follows "=" (a quoted string, or
// "dword:..."); an empty name is the default value.
QByteArray valueLine(const QString &name, const QByteArray &data);
// A REG_SZ value's data: the text quoted and escaped.
QByteArray stringData(const QString &text);
// A REG_DWORD value's data, in Wine's spelling.
QByteArray dwordData(quint32 number);
// The key line with the time after its closing bracket replaced; false when it has none.
bool restampKeyLine(QByteArray &line, const QByteArray &seconds);
// A line feed after the last line, unless there is one or nothing at all.
void ensureLineEnd(QByteArray &out);

// A key's place in a tree of keys: its parent's number and its folded name. Both trees of keys
// find children by it.
struct ChildKey
{
    using HashValue = decltype(qHash(QString()));
    int parent;
    QString folded;
    bool operator==(const ChildKey &other) const
    {
        return parent == other.parent && folded == other.folded;
    }
    friend HashValue qHash(const ChildKey &key, HashValue seed = 0)
    {
        return qHash(key.folded, seed ^ qHash(key.parent));
    }
};

} // namespace WineRegFormat
