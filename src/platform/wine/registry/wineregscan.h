#pragma once

#include "platform/wine/registry/wineregformat.h"

#include <QList>
#include <QtGlobal>

#include <cstring>
#include <string>
#include <vector>

// The line walk of WineRegFormat::walkLines over a whole piece at once: its line feeds, quotes
// and closing brackets are first found 64 bytes at a time with wide compares, each byte touched
// once; the lines are then walked on those bits. Value lines of keys whose values are only
// checked are checked there, in the shapes Wine writes; anything else goes to the same code as
// in walkLines, so that a file is refused exactly as there, with the same log line.
namespace WineRegScan {

// How wide the bytes are compared: one at a time, 16 (SSE2) or 32 (AVX2) at once. The widths are
// those the build targets, never more: the program makes no guess about the processor it runs on.
enum class Level { Plain, Sse2, Avx2 };
// The widest level the build targets.
Level best();
// Every level the build targets, the plain one first.
QList<Level> levels();
const char *name(Level level);

// Per 64 bytes of a piece, one bit per byte: its line feeds, quotes and closing brackets; a
// word of 0 follows.
struct Masks
{
    std::vector<quint64> feeds;
    std::vector<quint64> quotes;
    std::vector<quint64> brackets;
};
void find(Level level, const char *data, qsizetype size, Masks *masks);

// The first bit at or after from that is set, or limit when none is before it.
inline qsizetype next(const std::vector<quint64> &bits, qsizetype from, qsizetype limit)
{
    if (from >= limit)
        return limit;
    qsizetype word = from >> 6;
    quint64 set = bits[size_t(word)] & (~quint64(0) << (from & 63));
    const qsizetype last = (limit - 1) >> 6;
    while (set == 0) {
        if (++word > last)
            return limit;
        set = bits[size_t(word)];
    }
    const qsizetype at = (word << 6) + __builtin_ctzll(set);
    return at < limit ? at : limit;
}

// The 64 bits from bit at on; those past the end are 0 (the masks end with a word of 0).
inline quint64 window(const quint64 *bits, qsizetype at)
{
    const qsizetype word = at >> 6;
    const int shift = int(at & 63);
#ifdef __SIZEOF_INT128__
    const unsigned __int128 both = bits[word] | static_cast<unsigned __int128>(bits[word + 1])
                                                    << 64;
    return quint64(both >> shift);
#else
    return shift == 0 ? bits[word] : bits[word] >> shift | bits[word + 1] << (64 - shift);
#endif
}

// Where the string that starts at start and whose end character the masks put first at or after
// start ends (after it), as WineRegFormat::stringEnd() finds it; null when the line, which ends
// at limit, ends first.
inline const char *stringEnd(const std::vector<quint64> &bits, const char *data, const char *start,
                             const char *limit, char endChar)
{
    const qsizetype at = next(bits, start - data, limit - data);
    if (at == limit - data)
        return nullptr;
    // A backslash before it may escape it: stringEnd() counts the run.
    if (data + at > start && data[at - 1] == '\\')
        return WineRegFormat::stringEnd(start, limit, endChar);
    return data + at + 1;
}

// Whether [p, end) of a hex blob's line is in the shape Wine writes, "xx,xx,...": a comma at
// every third byte, two hex digits before each. parseValueLine() takes it; false does not say it
// is malformed. The bytes up to bufferEnd may be read.
bool isWineHex(Level level, const char *p, const char *end, const char *bufferEnd);

// What a key line's caller wants of the key's value lines: only checked, or each one given.
enum class Values { Check, Read };

// What a scan keeps from one piece to the next.
struct Scanner
{
    Level level = best();
    Values values = Values::Check; // of the value lines of the key line met last
    Masks masks;
    std::u16string scratch;
};

namespace Detail {

inline bool isHexDigit(char c)
{
    const char lower = char(c | 0x20);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

// The line without the carriage return before its line feed.
inline const char *trimmed(const char *p, const char *end)
{
    return end > p && end[-1] == '\r' ? end - 1 : end;
}

// Whether the value line at p, of that length, is in the shape of most value lines: "name"="text"
// or @="text", its quotes found in the masks (at is p's place in them), no backslash before a
// quote that ends a string; or a number, "name"=dword:....
inline bool isPlainValue(const char *p, qsizetype length, const quint64 *quotes, qsizetype at)
{
    if (length > 64)
        return false;
    quint64 bits = window(quotes, at);
    int name = 0; // where the name's closing quote is: '@' stands for it
    if (*p == '"') {
        bits &= bits - 1;
        name = bits != 0 ? __builtin_ctzll(bits) : 0;
        if (name == 0 || p[name - 1] == '\\')
            return false;
        bits &= bits - 1;
    }
    if (name + 3 >= length || p[name + 1] != '=')
        return false;
    // A number: whatever follows the tag is taken.
    if (p[name + 2] == 'd')
        return length - name - 2 >= 6 && std::memcmp(p + name + 2, "dword:", 6) == 0;
    if (p[name + 2] != '"')
        return false;
    bits &= bits - 1; // the text's opening quote
    const int text = bits != 0 ? __builtin_ctzll(bits) : 64;
    return text < length && p[text - 1] != '\\';
}

// A value line of a key whose values are only checked, with its continuation lines, in the
// shapes Wine writes: string, number and hex blob. The line runs from p to the line feed at
// feed. True when it is such a line: *next then says where the line after it starts, and
// *lines how many lines it took. False when it cannot tell; parseValueLine() decides then.
inline bool quickValue(const Scanner &scan, const char *data, qsizetype size, const char *p,
                       qsizetype feed, qsizetype *next, int *lines)
{
    const Masks &masks = scan.masks;
    const qsizetype at = p - data;
    const char *end = data + feed; // a carriage return before the feed is no quote either
    const char *q = p + 1;
    quint64 quotes = 0; // from at on
    if (feed - at <= 64) {
        quotes = window(masks.quotes.data(), at);
        if (*p == '"') {
            quotes &= quotes - 1; // the opening quote
            if (quotes == 0)
                return false;
            const int closing = __builtin_ctzll(quotes);
            if (p[closing - 1] == '\\')
                return false;
            q = p + closing + 1;
        }
    } else if (*p == '"') {
        q = stringEnd(masks.quotes, data, q, end, '"');
        if (!q)
            return false;
    }
    if (end - q < 2 || *q != '=')
        return false;
    ++q;
    // The closing quote of a string whose opening quote is at opening.
    const auto quoted = [&](const char *opening) {
        const qsizetype from = opening + 1 - at - data;
        if (quotes != 0 && from < 64) {
            const quint64 after = quotes & (~quint64(0) << from);
            if (after != 0) {
                const int closing = __builtin_ctzll(after);
                if (at + closing < feed && p[closing - 1] != '\\')
                    return true;
            }
        }
        return stringEnd(masks.quotes, data, opening + 1, end, '"') != nullptr;
    };
    *next = feed < size ? feed + 1 : size;
    *lines = 1;
    switch (*q) {
    case '"':
        return quoted(q);
    case 'd':
        return end - q >= 6 && std::memcmp(q, "dword:", 6) == 0;
    case 's':
        if (end - q >= 5 && std::memcmp(q, "str:\"", 5) == 0)
            return quoted(q + 4);
        if (end - q >= 8 && std::memcmp(q, "str(", 4) == 0 && (q[4] == '2' || q[4] == '7') &&
            std::memcmp(q + 5, "):\"", 3) == 0)
            return quoted(q + 7);
        return false;
    case 'h':
        if (end - q >= 4 && std::memcmp(q, "hex:", 4) == 0) {
            q += 4;
        } else if (end - q >= 4 && std::memcmp(q, "hex(", 4) == 0) {
            q += 4;
            while (q < end && isHexDigit(*q))
                ++q;
            if (end - q < 2 || q[0] != ')' || q[1] != ':')
                return false;
            q += 2;
        } else {
            return false;
        }
        break;
    default:
        return false;
    }

    // The blob, line by line: each one but the last ends with a backslash.
    const char *const bufferEnd = data + size;
    for (;;) {
        const bool more = end > q && end[-1] == '\\';
        if (!isWineHex(scan.level, q, more ? end - 1 : end, bufferEnd))
            return false;
        if (!more)
            return true;
        if (*next >= size)
            return false;
        const qsizetype lineFeed = WineRegScan::next(masks.feeds, *next, size);
        const char *begin = data + *next;
        end = data + lineFeed;
        if (end > begin && end[-1] == '\r')
            --end;
        *next = lineFeed < size ? lineFeed + 1 : size;
        ++*lines;
        q = WineRegFormat::skipSpaces(begin, end);
    }
}

// "#arch=" before the first key line: false for an architecture other than Wine's two.
Q_NEVER_INLINE inline bool architecture(WineRegFormat::Walk &walk, const char *p, const char *end)
{
    if (!WineRegFormat::startsWith(p, end, "#arch="))
        return true;
    walk.arch = QString::fromLatin1(p + 6, int(end - p - 6)).trimmed();
    return walk.arch == QLatin1String("win32") || walk.arch == QLatin1String("win64");
}

// Any other value line, from p up to end (its line feed): checked in the shapes Wine writes,
// else as walkLines() takes it, or given to value() for a key that reads its values. lines
// stands after the line; false for a malformed one, lines then says how far it went.
template<typename Value>
Q_NEVER_INLINE bool otherValue(Scanner &scan, const char *data, qsizetype size, const char *p,
                               const char *end, WineRegFormat::Lines &lines, Value &value)
{
    const qsizetype feed = end - data;
    if (scan.values == Values::Check) {
        qsizetype after = lines.pos;
        int taken = 1;
        if (quickValue(scan, data, size, p, feed, &after, &taken)) {
            lines.pos = after;
            lines.number += taken - 1;
            return true;
        }
    }
    end = trimmed(p, end);
    if (scan.values == Values::Read)
        return value(p, end, lines);
    quint32 type = 0;
    return WineRegFormat::parseValueLine(p, end, lines, nullptr, &type, nullptr, scan.scratch);
}

} // namespace Detail

// How much of a piece read from the file is whole lines: all of the last piece, else up to its
// last line feed (0 when it has none: the piece must grow).
inline qsizetype wholeLines(const char *data, qsizetype size, bool last)
{
    if (last)
        return size;
    const auto *feed = static_cast<const char *>(memrchr(data, '\n', size_t(size)));
    return feed ? feed + 1 - data : 0;
}

// walkLines() on the masks of the piece. key(name, end, closing, blockStart) gets each key
// line after its "[" with where its name ends (after "]") and answers what to do with its value
// lines; value(p, end, lines) gets those of a key that reads them; note(p, end) every line that
// starts with "#", up to its line feed (a carriage return before it included).
template<typename Key, typename Value, typename Note>
WineRegFormat::WalkResult scanLines(WineRegFormat::Walk &walk, Scanner &scan, const char *data,
                                    qsizetype size, bool last, Key &&key, Value &&value,
                                    Note &&note)
{
    using namespace WineRegFormat;
    Lines lines{data, size};
    lines.number = walk.lines;
    if (!walk.header) {
        const char *begin = nullptr;
        const char *end = nullptr;
        if (!lines.next(&begin, &end) || !isHeader(begin, end)) {
            refuseHeader(walk.path);
            return WalkResult::Failed;
        }
        walk.header = true;
    }
    find(scan.level, data, size, &scan.masks);
    const quint64 *feedWords = scan.masks.feeds.data();
    const qsizetype words = qsizetype(scan.masks.feeds.size());

    // The line feeds one after the other. The walk's state stays in plain variables, which the
    // compiler can keep in registers; what is rare is done out of the loop.
    qsizetype pos = lines.pos;
    int number = lines.number; // lines up to pos
    qsizetype word = pos >> 6;
    quint64 pending = pos < size ? feedWords[word] & (~quint64(0) << (pos & 63)) : 0;
    const quint64 *quoteWords = scan.masks.quotes.data();

    // Blank lines go with the key line after them, as Wine writes "\n[key]".
    qsizetype boundary = pos - walk.blank;
    int boundaryNumber = number;
    const char *failure = nullptr;
    while (pos < size) {
        while (pending == 0 && ++word < words)
            pending = feedWords[word];
        const qsizetype feed = pending != 0 ? (word << 6) + __builtin_ctzll(pending) : size;
        pending &= pending - 1;
        const qsizetype start = pos;
        pos = feed < size ? feed + 1 : size;
        ++number;
        if (feed == start)
            continue;
        const char *p = data + start;
        const char *end = data + feed; // a carriage return before the feed stays, for now
    dispatch:
        switch (*p) {
        case '[': {
            end = Detail::trimmed(p, end);
            const char *closing = stringEnd(scan.masks.brackets, data, p + 1, end, ']');
            if (!closing) {
                failure = "malformed key";
                break;
            }
            scan.values = key(p + 1, end, closing, boundary);
            walk.inKey = true;
            break;
        }
        case '@':
        case '"': {
            if (!walk.inKey) {
                failure = "value without key";
                break;
            }
            if (scan.values == Values::Check &&
                Detail::isPlainValue(p, feed - (p - data), quoteWords, p - data))
                break;
            lines.pos = pos;
            lines.number = number;
            if (!Detail::otherValue(scan, data, size, p, data + feed, lines, value)) {
                failure = "malformed value";
                break;
            }
            if (lines.pos != pos) {
                number = lines.number;
                pos = lines.pos;
                word = pos >> 6;
                pending = pos < size ? feedWords[word] & (~quint64(0) << (pos & 63)) : 0;
            }
            break;
        }
        case '#':
            if (!walk.inKey && !Detail::architecture(walk, p, Detail::trimmed(p, end))) {
                failure = "unknown architecture";
                break;
            }
            note(p, data + feed);
            break;
        case ';':
            break;
        default:
            if (isSpace(*p)) {
                end = Detail::trimmed(p, end);
                p = skipSpaces(p, end);
                if (p == end)
                    continue; // blank
                goto dispatch;
            }
            failure = "unrecognised line";
            break;
        }
        if (failure) {
            // lines says how far the failed line went.
            if (lines.pos < pos) {
                lines.pos = pos;
                lines.number = number;
            }
            // A line at the piece's end may only lack the lines after it.
            if (!last && lines.pos >= size) {
                walk.done = std::max<qsizetype>(boundary, 0);
                walk.blank = walk.done - boundary;
                walk.lines = boundaryNumber;
                return WalkResult::NeedMore;
            }
            refuse(walk.path, failure, lines.number);
            return WalkResult::Failed;
        }
        boundary = pos;
        boundaryNumber = number;
    }
    walk.lines = number;
    walk.done = size;
    walk.blank = size - boundary;
    return WalkResult::Ok;
}

} // namespace WineRegScan
