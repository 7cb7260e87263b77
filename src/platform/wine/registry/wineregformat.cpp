/*
 * Parses and writes the text of Wine registry files: value lines are read from raw byte ranges
 * into a name, a type and the little-endian bytes the registry holds, and key lines, value lines
 * and data are written back in the escaped form Wine writes. Each parser takes optional outputs:
 * given null pointers it only checks the syntax and builds nothing. A hex blob may run over
 * several lines ending in a backslash, which the parser follows through `lines`. Names compare
 * case-insensitively, one UTF-16 unit at a time, and stamps pair seconds since 1970 with a
 * "#time=" line in 100-nanosecond ticks since 1601.
 */
#include "platform/wine/registry/wineregformat.h"

#include "platform/wine/registry/wineregistry.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <iterator>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace WineRegFormat {

// isHeader() compares a whole line to this, so a line with anything after it is not a header.
const char header[] = "WINE REGISTRY Version 2";

namespace {

constexpr quint64 ticksPerSecond = 10000000;
constexpr quint64 secondsFrom1601To1970 = 11644473600ULL;

// Hex digit values by byte, -1 for anything else: the parser asks for every byte of a blob.
struct HexDigits
{
    // Indexed by the byte as unsigned char, so bytes above 0x7f land in the table too.
    signed char value[256];
    constexpr HexDigits()
        : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? char(c - '0')
                       : c >= 'a' && c <= 'f' ? char(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? char(c - 'A' + 10)
                                              : char(-1);
    }
};
constexpr HexDigits hexDigits;

int hexValue(char c)
{
    return hexDigits.value[static_cast<unsigned char>(c)];
}

// Decodes one UTF-8 sequence at p into out and leaves p after the bytes it took; a bad lead byte
// takes one byte and adds nothing.
void appendUtf8(std::u16string &out, const char *&p, const char *end)
{
    const auto first = static_cast<unsigned char>(*p++);
    int length = 0;
    if (first >= 0xc2 && first <= 0xdf)
        length = 1;
    else if (first >= 0xe0 && first <= 0xef)
        length = 2;
    else if (first >= 0xf0 && first <= 0xf4)
        length = 3;
    if (length == 0)
        return; // not a lead byte: dropped, as Wine drops it
    // Keeps the lead byte's payload bits: with length 1, 0x3f >> 1 = 0x1f keeps five of them; with
    // length 3, 0x07 keeps three.
    char32_t code = first & (0x3f >> length);
    for (int i = 0; i < length; ++i) {
        // A truncated sequence adds nothing, and the byte that broke it is left at p for the
        // caller's next step.
        if (p == end || (static_cast<unsigned char>(*p) & 0xc0) != 0x80)
            return;
        code = (code << 6) | (static_cast<unsigned char>(*p++) & 0x3f);
    }
    // Overlong forms are dropped; two-byte overlongs cannot occur, because leads 0xc0 and 0xc1 are
    // refused above.
    if ((length == 2 && code < 0x800) || (length == 3 && code < 0x10000) || code > 0x10ffff)
        return;
    if (code <= 0xffff) {
        out.push_back(char16_t(code));
    } else {
        // Surrogate pair: for U+1F600, code becomes 0xF600, giving 0xD83D and then 0xDE00.
        code -= 0x10000;
        out.push_back(char16_t(0xd800 | (code >> 10)));
        out.push_back(char16_t(0xdc00 | (code & 0x3ff)));
    }
}

// Writes each unit low byte first and ends with a zero unit, the layout REG_SZ data has.
void appendUtf16(QByteArray *data, const std::u16string &text)
{
    data->reserve(qsizetype(text.size() + 1) * 2);
    for (char16_t unit : text) {
        data->append(char(unit & 0xff));
        data->append(char(unit >> 8));
    }
    data->append('\0');
    data->append('\0');
}

// Reads comma-separated hex bytes, continuing after a backslash onto the next line. It fails on a
// byte above 0xff or on any other character.
bool parseHex(const char *p, const char *end, Lines &lines, QByteArray *data)
{
    for (;;) {
#ifdef __SSE2__
        // Only checked: five bytes of that shape at a time, as the step below takes them.
        while (!data && end - p >= 16 && !isSpace(p[15])) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                                _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
            const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
            const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                                 _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
            const int hex = _mm_movemask_epi8(_mm_or_si128(digit, letter));
            const int commas = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')));
            constexpr int digits = 0x36db; // "xx,xx,xx,xx,xx,"
            constexpr int separators = 0x4924;
            if ((hex & digits) != digits || (commas & separators) != separators)
                break;
            p += 15;
        }
#endif
        while (p < end && hexValue(*p) >= 0) {
            // The shape Wine writes, "xx," before no blank, in one step: the same as below.
            if (end - p >= 4 && hexValue(p[1]) >= 0 && p[2] == ',' && !isSpace(p[3])) {
                if (data)
                    data->append(char(hexValue(p[0]) * 16 + hexValue(p[1])));
                p += 3;
                continue;
            }
            // General path: any run of digits whose value stays within 0xff, so "f" and "00ff"
            // both work, then optional blanks, a comma and more blanks.
            unsigned int byte = 0;
            while (p < end && hexValue(*p) >= 0) {
                byte = byte * 16 + unsigned(hexValue(*p++));
                if (byte > 0xff)
                    return false;
            }
            if (data)
                data->append(char(byte));
            p = skipSpaces(p, end);
            if (p < end && *p == ',')
                ++p;
            p = skipSpaces(p, end);
        }
        p = skipSpaces(p, end);
        if (p == end)
            return true;
        // The next line replaces both p and end; whatever follows the backslash on this line is
        // not read.
        if (*p != '\\' || !lines.next(&p, &end))
            return false;
        p = skipSpaces(p, end);
    }
}

} // namespace

// Returns false so that a parser can end with `return refuse(...)`.
bool refuse(const QString &path, const char *what, int line)
{
    qWarning() << QStringLiteral("Unable to read registry %1: %2 in line %3")
                      .arg(path, QLatin1String(what))
                      .arg(line);
    return false;
}

bool refuseHeader(const QString &path)
{
    qWarning() << QStringLiteral("Unable to read registry %1: not a Wine registry file").arg(path);
    return false;
}

bool isHeader(const char *begin, const char *end)
{
    const size_t length = sizeof(header) - 1;
    return size_t(end - begin) == length && std::memcmp(begin, header, length) == 0;
}

bool startsWith(const char *p, const char *end, const char *prefix)
{
    const size_t length = std::strlen(prefix);
    return size_t(end - p) >= length && std::memcmp(p, prefix, length) == 0;
}

// ASCII takes the fast branch; other units are lowered by QChar one unit at a time.
char16_t foldUnit(char16_t unit)
{
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
    return QChar(unit).toLower().unicode();
}

QString fold(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    QChar *out = folded.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(foldUnit(text[i].unicode()));
    return folded;
}

// Case-insensitive order as a difference of folded units: "abc" against "ABD" gives 'c' - 'd' =
// -1. A prefix sorts first.
int compareNames(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int difference = int(foldUnit(a[i].unicode())) - int(foldUnit(b[i].unicode()));
        if (difference != 0)
            return difference;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// For names already folded: plain unit order, returning only -1, 0 or 1.
int compareFolded(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return a[i].unicode() < b[i].unicode() ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Only an escaping backslash can hide the end character, and a run of them escapes every
// other one: the end character is the first one after an even run (none included). Whatever a
// backslash escapes, the characters after it are no end character (hex and octal digits, UTF-8
// continuation bytes), so that is the whole rule; a backslash as the last byte escapes nothing.
const char *stringEnd(const char *p, const char *end, char endChar)
{
    const char *const start = p;
    for (;;) {
        const char *found = findByte(p, end, endChar);
        if (!found)
            return nullptr;
        // Counts the backslashes right before the candidate: in a\"x" the run has one backslash,
        // so that quote is escaped and the search goes on to the next one.
        const char *run = found;
        while (run > start && run[-1] == '\\')
            --run;
        if ((found - run) % 2 == 0)
            return found + 1;
        p = found + 1;
    }
}

// Fills out with the string's UTF-16 units and returns the position after its end character, or
// null when none is found.
const char *unescape(const char *p, const char *end, char endChar, std::u16string &out)
{
    out.clear();
    const char *const after = stringEnd(p, end, endChar);
    if (!after)
        return nullptr;
    // The string's own bytes: no escape within them can reach past its end character.
    end = after - 1;
    while (p < end) {
        if (*p == '\\') {
            ++p;
            // p is still inside the string: a backslash right before the end character would have
            // escaped it, so backslashes pair up before it.
            const char c = *p;
            char16_t simple = 0;
            switch (c) {
            case 'a':
                simple = u'\a';
                break;
            case 'b':
                simple = u'\b';
                break;
            case 'e':
                simple = 0x1b;
                break;
            case 'f':
                simple = u'\f';
                break;
            case 'n':
                simple = u'\n';
                break;
            case 'r':
                simple = u'\r';
                break;
            case 't':
                simple = u'\t';
                break;
            case 'v':
                simple = u'\v';
                break;
            default:
                break;
            }
            if (simple != 0) {
                out.push_back(simple);
                ++p;
                continue;
            }
            // "\x" takes up to four hex digits, so "\x41g" gives 'A' and then 'g'; "\x" with no
            // digit gives a literal 'x'.
            if (c == 'x') {
                ++p;
                if (p == end || hexValue(*p) < 0) {
                    out.push_back(u'x');
                    continue;
                }
                char16_t unit = 0;
                for (int i = 0; i < 4 && p < end && hexValue(*p) >= 0; ++i)
                    unit = char16_t(unit * 16 + hexValue(*p++));
                out.push_back(unit);
                continue;
            }
            // Up to three octal digits: "\101" is 65, 'A'.
            if (c >= '0' && c <= '7') {
                char16_t unit = 0;
                for (int i = 0; i < 3 && p < end && *p >= '0' && *p <= '7'; ++i)
                    unit = char16_t(unit * 8 + (*p++ - '0'));
                out.push_back(unit);
                continue;
            }
            // Any other escaped character stands for itself.
        }
        // An escaped character with no special meaning arrives here with p on it, so it is added
        // as itself.
        if (static_cast<unsigned char>(*p) < 0x80)
            out.push_back(char16_t(*p++));
        else
            appendUtf8(out, p, end);
    }
    return after;
}

// Inverse of unescape(); specials holds the two characters that also need a backslash: "[]" for
// key names, the quote twice for values.
void escape(QByteArray &out, QStringView text, const char *specials)
{
    // Indexed by control code: 7 to 13 map to a b t n v f r, 27 maps to e, and '.' means the code
    // is written in octal.
    static const char escapes[] = ".......abtnvfr.............e....";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
        if (unit > 127) {
            // Pads to four digits only when a hex digit follows: "é1" becomes "\x00e91", while "é
            // " becomes "\xe9 ".
            const bool hexFollows = next != 0 && next < 128 && hexValue(char(next)) >= 0;
            out += "\\x";
            out += QByteArray::number(uint(unit), 16).rightJustified(hexFollows ? 4 : 0, '0');
        } else if (unit < 32) {
            out += '\\';
            if (escapes[unit] != '.')
                out += escapes[unit];
            else
                out += QByteArray::number(uint(unit), 8)
                           .rightJustified(next >= u'0' && next <= u'7' ? 3 : 0, '0');
        } else {
            if (unit == u'\\' || unit == char16_t(specials[0]) || unit == char16_t(specials[1]))
                out += '\\';
            out += char(unit);
        }
    }
}

// p is on the first byte of a value line, either '@' for the default value or the name's opening
// quote.
bool parseValueLine(const char *p, const char *end, Lines &lines, std::u16string *name,
                    quint32 *type, QByteArray *data, std::u16string &scratch)
{
    if (*p == '@') {
        if (name)
            name->clear();
        ++p;
    } else if (!(p = name ? unescape(p + 1, end, '"', *name) : stringEnd(p + 1, end, '"'))) {
        return false;
    }
    p = skipSpaces(p, end);
    if (p == end || *p != '=')
        return false;
    p = skipSpaces(p + 1, end);

    // The type tags Wine writes; "hex(N):" carries any other type as bytes.
    enum Form { Text, Number, Bytes };
    struct Tag
    {
        constexpr Tag(const char *text, quint32 type, Form form)
            : text(text)
            , length(std::char_traits<char>::length(text))
            , type(type)
            , form(form)
        {}
        const char *text;
        size_t length;
        quint32 type;
        Form form;
    };
    static constexpr Tag tags[] = {
        {"\"", WineRegistry::String, Text},
        {"str:\"", WineRegistry::String, Text},
        {"str(2):\"", WineRegistry::ExpandString, Text},
        {"str(7):\"", WineRegistry::MultiString, Text},
        {"hex:", WineRegistry::Binary, Bytes},
        {"dword:", WineRegistry::DWord, Number},
    };
    Form form = Bytes;
    // Compares the first byte before calling memcmp; no tag is a prefix of another, so at most one
    // matches.
    const Tag *tag = std::find_if(std::begin(tags), std::end(tags), [&](const Tag &candidate) {
        return size_t(end - p) >= candidate.length && *p == candidate.text[0] &&
               std::memcmp(p, candidate.text, candidate.length) == 0;
    });
    if (tag != std::end(tags)) {
        *type = tag->type;
        p += tag->length;
        form = tag->form;
    } else if (startsWith(p, end, "hex(")) {
        p += 4;
        quint32 number = 0;
        while (p < end && hexValue(*p) >= 0)
            number = number * 16 + quint32(hexValue(*p++));
        if (!startsWith(p, end, "):"))
            return false;
        *type = number;
        p += 2;
    } else {
        return false;
    }

    if (data)
        data->clear();
    switch (form) {
    // Without data only the closing quote is looked for; escapes are not decoded.
    case Text:
        if (!data)
            return stringEnd(p, end, '"') != nullptr;
        if (!unescape(p, end, '"', scratch))
            return false;
        appendUtf16(data, scratch);
        return true;
    // Stores the number low byte first: "dword:0000002a" gives 2a 00 00 00.
    case Number: {
        p = skipSpaces(p, end);
        quint32 number = 0;
        while (p < end && hexValue(*p) >= 0)
            number = number * 16 + quint32(hexValue(*p++));
        if (data) {
            for (int i = 0; i < 4; ++i)
                data->append(char((number >> (8 * i)) & 0xff));
        }
        return true;
    }
    case Bytes:
        return parseHex(p, end, lines, data);
    }
    return false;
}

// With msecs = 1500: seconds is 1, and ticks is (1 + 11644473600) * 10^7 + 500 * 10^4, written in
// hex after "#time=".
Stamp now()
{
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const quint64 seconds = quint64(msecs / 1000);
    const quint64 ticks = (seconds + secondsFrom1601To1970) * ticksPerSecond +
                          quint64(msecs % 1000) * (ticksPerSecond / 1000);
    return {QByteArray::number(seconds), "#time=" + QByteArray::number(ticks, 16)};
}

// A blank line, then the path joined by an escaped backslash: {"Software", "Wine"} with seconds
// "123" gives "[Software\\Wine] 123" followed by the time line.
QByteArray keyLines(const QStringList &names, const Stamp &stamp)
{
    QByteArray lines = "\n[";
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            lines += "\\\\";
        escape(lines, names.at(i), "[]");
    }
    lines += "] " + stamp.seconds + '\n' + stamp.timeLine + '\n';
    return lines;
}

QByteArray valueLine(const QString &name, const QByteArray &data)
{
    QByteArray line;
    // An empty name is the key's default value, written as '@'.
    if (name.isEmpty()) {
        line = "@=";
    } else {
        line = "\"";
        escape(line, name, "\"\"");
        line += "\"=";
    }
    return line + data;
}

QByteArray stringData(const QString &text)
{
    QByteArray data = "\"";
    escape(data, text, "\"\"");
    return data + '"';
}

// Always eight lowercase digits: 42 gives "dword:0000002a".
QByteArray dwordData(quint32 number)
{
    return "dword:" + QByteArray::number(number, 16).rightJustified(8, '0');
}

// Keeps the line through the closing ']' and swaps whatever follows for the new seconds: "[a] 100
// x" becomes "[a] 200". It fails when no unescaped ']' is found.
bool restampKeyLine(QByteArray &line, const QByteArray &seconds)
{
    const qsizetype open = line.indexOf('[');
    const char *closing =
        stringEnd(line.constData() + open + 1, line.constData() + line.size(), ']');
    if (!closing)
        return false;
    line = line.left(int(closing - line.constData())) + ' ' + seconds;
    return true;
}

void ensureLineEnd(QByteArray &out)
{
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
}

} // namespace WineRegFormat
