#include "wineregistry.h"

#include "hostfile.h"
#include "safefolder.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr quint64 ticksPerSecond = 10000000;
constexpr quint64 secondsFrom1601To1970 = 11644473600ULL;

const char header[] = "WINE REGISTRY Version 2";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Hex digit values by byte, -1 for anything else: the parser asks for every byte of a blob.
struct HexDigits
{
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

const char *skipSpaces(const char *p, const char *end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

bool startsWith(const char *p, const char *end, const char *prefix)
{
    const size_t length = std::strlen(prefix);
    return size_t(end - p) >= length && std::memcmp(p, prefix, length) == 0;
}

// The registry compares names unit by unit after a simple lower-case mapping.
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

// Orders folded names unit by unit, as Wine orders sibling keys.
int compareFolded(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return a[i].unicode() < b[i].unicode() ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Walks the names of a key path: "Software\\\Adobe\" names "Software" and "Adobe", as
// empty components name no key.
struct Names
{
    QStringView key;
    qsizetype pos = 0;

    bool next(QStringView *name)
    {
        while (pos < key.size() && key[pos] == QLatin1Char('\\'))
            ++pos;
        const qsizetype start = pos;
        while (pos < key.size() && key[pos] != QLatin1Char('\\'))
            ++pos;
        *name = key.mid(start, pos - start);
        return pos > start;
    }
};

bool sameName(const std::u16string &a, const QString &b)
{
    return compareNames(QStringView(a.data(), qsizetype(a.size())), b) == 0;
}

// Bytes of a key name that stand for themselves: printable ASCII but for the escape character
// and the closing bracket.
struct KeyBytes
{
    bool plain[256];
    constexpr KeyBytes()
        : plain()
    {
        for (int c = 0x20; c < 0x7f; ++c)
            plain[c] = c != '\\' && c != ']';
    }
};
constexpr KeyBytes keyBytes;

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
        const auto *feed = static_cast<const char *>(std::memchr(start, '\n', size_t(size - pos)));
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
    char32_t code = first & (0x3f >> length);
    for (int i = 0; i < length; ++i) {
        if (p == end || (static_cast<unsigned char>(*p) & 0xc0) != 0x80)
            return;
        code = (code << 6) | (static_cast<unsigned char>(*p++) & 0x3f);
    }
    if ((length == 2 && code < 0x800) || (length == 3 && code < 0x10000) || code > 0x10ffff)
        return;
    if (code <= 0xffff) {
        out.push_back(char16_t(code));
    } else {
        code -= 0x10000;
        out.push_back(char16_t(0xd800 | (code >> 10)));
        out.push_back(char16_t(0xdc00 | (code & 0x3ff)));
    }
}

// Reads an escaped string up to its end character as Wine writes it (C escapes, \x with up to
// four hex digits, octal, UTF-8). Returns the position after the end character, or null when
// the line ends first.
const char *unescape(const char *p, const char *end, char endChar, std::u16string &out)
{
    out.clear();
    while (p < end && *p != endChar) {
        if (*p == '\\') {
            if (++p == end)
                return nullptr;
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
            if (c >= '0' && c <= '7') {
                char16_t unit = 0;
                for (int i = 0; i < 3 && p < end && *p >= '0' && *p <= '7'; ++i)
                    unit = char16_t(unit * 8 + (*p++ - '0'));
                out.push_back(unit);
                continue;
            }
            // Any other escaped character stands for itself.
        }
        if (static_cast<unsigned char>(*p) < 0x80)
            out.push_back(char16_t(*p++));
        else
            appendUtf8(out, p, end);
    }
    return p < end ? p + 1 : nullptr;
}

// Where unescape() would stop, without decoding: after the end character, or null when the line
// ends first. Only an escaping backslash can hide the end character; whatever it escapes,
// the characters after it are no end character, so skipping the one escaped is enough.
const char *skipEscaped(const char *p, const char *end, char endChar)
{
    while (p < end) {
        const char c = *p++;
        if (c == endChar)
            return p;
        if (c == '\\' && p++ == end)
            return nullptr;
    }
    return nullptr;
}

// Writes text escaped as Wine does, so that Wine reads back exactly these units.
void escape(QByteArray &out, QStringView text, const char *specials)
{
    static const char escapes[] = ".......abtnvfr.............e....";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
        if (unit > 127) {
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

bool parseHex(const char *p, const char *end, Lines &lines, QByteArray *data)
{
    for (;;) {
        while (p < end && hexValue(*p) >= 0) {
            // The shape Wine writes, "xx," before no blank, in one step: the same as below.
            if (end - p >= 4 && hexValue(p[1]) >= 0 && p[2] == ',' && !isSpace(p[3])) {
                if (data)
                    data->append(char(hexValue(p[0]) * 16 + hexValue(p[1])));
                p += 3;
                continue;
            }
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
        if (*p != '\\' || !lines.next(&p, &end))
            return false;
        p = skipSpaces(p, end);
    }
}

// Parses one value line at p ('"' or '@') with its continuation lines. name and data may be
// null when only the syntax matters.
bool parseValueLine(const char *p, const char *end, Lines &lines, std::u16string *name,
                    quint32 *type, QByteArray *data, std::u16string &scratch)
{
    if (*p == '@') {
        if (name)
            name->clear();
        ++p;
    } else if (!(p = name ? unescape(p + 1, end, '"', *name) : skipEscaped(p + 1, end, '"'))) {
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
    case Text:
        if (!data)
            return skipEscaped(p, end, '"') != nullptr;
        if (!unescape(p, end, '"', scratch))
            return false;
        appendUtf16(data, scratch);
        return true;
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

bool parseValue(const char *p, const char *end, Lines &lines, std::u16string &name, quint32 *type,
                QByteArray *data, std::u16string &scratch)
{
    return parseValueLine(p, end, lines, &name, type, data, scratch);
}

// A modification time as Wine writes it: seconds since 1970 after the key name, and the
// FILETIME (100 ns ticks since 1601) in hex on the "#time=" line.
struct Stamp
{
    QByteArray seconds;
    QByteArray timeLine;
};

Stamp now()
{
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const quint64 seconds = quint64(msecs / 1000);
    const quint64 ticks = (seconds + secondsFrom1601To1970) * ticksPerSecond +
                          quint64(msecs % 1000) * (ticksPerSecond / 1000);
    return {QByteArray::number(seconds), "#time=" + QByteArray::number(ticks, 16)};
}

QByteArray keyLines(const QStringList &names)
{
    const Stamp stamp = now();
    QByteArray lines = "\n[";
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            lines += "\\\\";
        escape(lines, names.at(i), "[]");
    }
    lines += "] " + stamp.seconds + '\n' + stamp.timeLine + '\n';
    return lines;
}

// A value's line; data is what follows "=": a quoted string or "dword:...".
QByteArray valueLine(const QString &name, const QByteArray &data)
{
    QByteArray line;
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

void ensureLineEnd(QByteArray &out)
{
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
}

} // namespace

bool WineRegistry::load(const QString &path)
{
    clear();
    filePath = path;
    // The prefix belongs to a standard user: what stands there may be a pipe, a device or a
    // huge file; only a regular file of sane size is read.
    QString reason;
    switch (HostFile::read(path, maxFileSize, &content, &reason)) {
    case HostFile::Result::Ok:
        break;
    case HostFile::Result::Missing:
        missing = true;
        qWarning() << QStringLiteral("Unable to open registry %1: %2").arg(path, reason);
        return false;
    case HostFile::Result::NotAFile:
    case HostFile::Result::TooLarge:
    case HostFile::Result::Failed:
        qCritical() << QStringLiteral("Unable to read registry %1: %2").arg(path, reason);
        clear();
        return false;
    }
    if (!parse()) {
        clear();
        return false;
    }
    return true;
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
    nodes.clear();
    index.clear();
    missing = false;
    nodes.append(Node());
}

bool WineRegistry::parse()
{
    Lines lines{content.constData(), content.size()};
    const char *begin = nullptr;
    const char *end = nullptr;
    if (!lines.next(&begin, &end) || QByteArray(begin, int(end - begin)) != header) {
        qWarning()
            << QStringLiteral("Unable to read registry %1: not a Wine registry file").arg(filePath);
        return false;
    }
    const auto fail = [&](const char *what) {
        qWarning() << QStringLiteral("Unable to read registry %1: %2 in line %3")
                          .arg(filePath, QLatin1String(what))
                          .arg(lines.number);
        return false;
    };

    // Most key lines are plain ASCII whose only escapes are the "\\\\" separators, and share
    // their first components with the key line before them, as Wine writes keys in tree order.
    // Those are resolved from the previous line's components; other lines take the general way.
    struct Part
    {
        qsizetype offset; // in its key line
        qsizetype size;
        int node;
    };
    // The node of an ASCII name below parent, made as ensureNode() makes it when missing.
    QString folded;
    const auto childNode = [this, &folded](int parent, QLatin1String name) {
        folded.resize(name.size());
        QChar *out = folded.data();
        for (const char c : name)
            *out++ = QChar(foldUnit(static_cast<unsigned char>(c)));
        const int known = childOf(parent, folded);
        return known >= 0 ? known : addChild(parent, name, folded);
    };
    std::vector<Part> previous; // the last plain key line's components
    std::vector<Part> parts;
    const char *previousLine = nullptr;
    qsizetype previousLength = 0; // up to its closing bracket
    const auto plainKeyNode = [&](const char *line, const char *end) {
        // What this line shares with the previous one was checked there: its whole components
        // stand, reading starts after them.
        const qsizetype limit = std::min(previousLength, qsizetype(end - line));
        qsizetype common = 0;
        for (quint64 a = 0, b = 0; common + 8 <= limit; common += 8) {
            std::memcpy(&a, line + common, 8);
            std::memcpy(&b, previousLine + common, 8);
            if (a != b)
                break;
        }
        while (common < limit && line[common] == previousLine[common])
            ++common;
        size_t kept = 0;
        while (kept < previous.size() && previous[kept].offset + previous[kept].size < common)
            ++kept;

        parts.clear();
        const char *p = line + (kept > 0 ? previous[kept - 1].offset + previous[kept - 1].size : 0);
        const char *start = p;
        for (;; ++p) {
            while (p < end && keyBytes.plain[static_cast<unsigned char>(*p)])
                ++p;
            if (p == end)
                return -1;
            if (*p != ']' && *p != '\\')
                return -1;
            if (p > start)
                parts.push_back({start - line, p - start, -1});
            if (*p == ']')
                break;
            if (end - p < 2 || p[1] != '\\')
                return -1;
            start = ++p + 1;
        }

        size_t same = kept;
        for (const Part &part : parts) {
            if (same == previous.size() || previous[same].size != part.size ||
                std::memcmp(previousLine + previous[same].offset, line + part.offset,
                            size_t(part.size)) != 0)
                break;
            previous[same].offset = part.offset; // the same name, maybe elsewhere in the line
            ++same;
        }
        int node = same > 0 ? previous[same - 1].node : 0;
        previous.resize(same);
        for (size_t i = same - kept; i < parts.size(); ++i) {
            node = childNode(node, QLatin1String(line + parts[i].offset, int(parts[i].size)));
            previous.push_back({parts[i].offset, parts[i].size, node});
        }
        previousLine = line;
        previousLength = p + 1 - line;
        return node;
    };

    // Room for the key lines up front (at most one per '['): growing the tables copies every
    // key again and touches twice the memory. Capped, so that a file of brackets cannot ask for
    // more than some tens of MB, which stay address space as long as nothing fills them.
    constexpr int reserveLimit = 1 << 18;
    int keyLines = 0;
    for (const char *at = content.constData(), *stop = at + content.size();
         keyLines < reserveLimit &&
         (at = static_cast<const char *>(std::memchr(at, '[', size_t(stop - at))));
         ++at)
        ++keyLines;
    blocks.reserve(keyLines);
    order.reserve(keyLines);
    nodes.reserve(keyLines + keyLines / 4 + 1);
    index.reserve(keyLines + keyLines / 4 + 1);

    std::u16string name;
    std::u16string scratch;
    int current = -1;
    // Blank lines go with the key line after them, as Wine writes "\n[key]".
    qsizetype boundary = lines.pos;
    for (;;) {
        if (!lines.next(&begin, &end))
            break;
        const char *p = skipSpaces(begin, end);
        if (p == end)
            continue;
        const qsizetype lineStart = boundary;
        switch (*p) {
        case '[': {
            int node = plainKeyNode(p + 1, end);
            if (node < 0) {
                if (!unescape(p + 1, end, ']', name))
                    return fail("malformed key");
                node = ensureNode(QStringView(name.data(), qsizetype(name.size())));
            }
            if (current >= 0)
                blocks[current].end = lineStart;
            else
                preambleEnd = lineStart;
            Block block;
            block.node = node;
            block.begin = lineStart;
            current = int(blocks.size());
            blocks.append(block);
            nodes[block.node].blocks.append(current);
            order.append(current);
            break;
        }
        case '@':
        case '"': {
            quint32 type = None;
            if (current < 0)
                return fail("value without key");
            if (!parseValueLine(p, end, lines, nullptr, &type, nullptr, scratch))
                return fail("malformed value");
            break;
        }
        case '#':
            if (current < 0 && startsWith(p, end, "#arch=")) {
                arch = QString::fromLatin1(p + 6, int(end - p - 6)).trimmed();
                if (arch != QLatin1String("win32") && arch != QLatin1String("win64"))
                    return fail("unknown architecture");
            }
            break;
        case ';':
            break;
        default:
            return fail("unrecognised line");
        }
        boundary = lines.pos;
    }
    if (current >= 0)
        blocks[current].end = content.size();
    else
        preambleEnd = content.size();
    return true;
}

bool WineRegistry::save()
{
    if (content.isEmpty()) {
        qWarning() << QStringLiteral("Unable to write registry %1: nothing was read").arg(filePath);
        return false;
    }
    QByteArray out;
    out.reserve(content.size() + 4096);
    out.append(content.constData(), int(preambleEnd));
    for (int id : std::as_const(order)) {
        const Block &block = blocks.at(id);
        if (block.added)
            ensureLineEnd(out);
        qsizetype size = 0;
        const char *data = blockData(block, &size);
        out.append(data, int(size));
    }

    // Written beside it and renamed over it: Wine, or a kill, never finds half a registry.
    const QFileInfo file(filePath);
    const SafeFolder folder = SafeFolder::open(file.path());
    if (!folder.replaceFile(file.fileName(), out)) {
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
    return indexOf(key) >= 0;
}

QStringList WineRegistry::subKeys(const QString &key) const
{
    const int node = indexOf(key);
    if (node < 0)
        return {};
    QStringList names;
    for (int child : nodes.at(node).children)
        names.append(nodes.at(child).name);
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return compareNames(a, b) < 0; });
    return names;
}

bool WineRegistry::value(const QString &key, const QString &name, Value *value) const
{
    const int node = indexOf(key);
    if (node < 0)
        return false;

    bool found = false;
    std::u16string valueName;
    std::u16string scratch;
    QByteArray data;
    for (int id : nodes.at(node).blocks) {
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
            if (parseValue(p, end, lines, valueName, &type, &data, scratch) &&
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
    setData(key, name, "dword:" + QByteArray::number(number, 16).rightJustified(8, '0'));
}

void WineRegistry::setData(const QString &key, const QString &name, const QByteArray &data)
{
    const int node = indexOf(key);
    if (node >= 0 && !nodes.at(node).blocks.isEmpty()) {
        editBlock(nodes.at(node).blocks.last(), name, data);
        return;
    }
    const int created = ensureNode(key);
    addBlock(created, keyLines(nodeNames(created)) + valueLine(name, data) + '\n');
}

bool WineRegistry::removeKey(const QString &key)
{
    const int node = indexOf(key);
    if (node <= 0)
        return false;

    QVector<int> pending{node};
    while (!pending.isEmpty()) {
        Node &doomed = nodes[pending.takeLast()];
        doomed.removed = true;
        index.remove(ChildKey{doomed.parent, doomed.folded});
        for (int id : std::as_const(doomed.blocks))
            blocks[id].removed = true;
        pending += doomed.children;
    }
    order.erase(std::remove_if(order.begin(), order.end(),
                               [this](int id) { return blocks.at(id).removed; }),
                order.end());

    const int parent = nodes.at(node).parent;
    nodes[parent].children.removeOne(node);
    // Wine keeps the parent key itself; it needs a key line once nothing below names it.
    if (parent > 0 && nodes.at(parent).blocks.isEmpty() && nodes.at(parent).children.isEmpty())
        addBlock(parent, keyLines(nodeNames(parent)));
    return true;
}

int WineRegistry::indexOf(QStringView key) const
{
    int node = 0;
    Names names{key};
    QStringView name;
    while (node >= 0 && names.next(&name))
        node = childOf(node, fold(name));
    return node;
}

int WineRegistry::ensureNode(QStringView key)
{
    int node = 0;
    Names names{key};
    QStringView name;
    while (names.next(&name)) {
        const QString folded = fold(name);
        const int known = childOf(node, folded);
        node = known >= 0 ? known : addChild(node, name.toString(), folded);
    }
    return node;
}

int WineRegistry::childOf(int parent, const QString &folded) const
{
    return index.value(ChildKey{parent, folded}, -1);
}

int WineRegistry::addChild(int parent, const QString &name, const QString &folded)
{
    Node node;
    node.name = name;
    node.folded = folded == name ? name : folded; // shared when the name is folded already
    node.parent = parent;
    node.depth = nodes.at(parent).depth + 1;
    const int id = int(nodes.size());
    nodes.append(node);
    nodes[parent].children.append(id);
    index.insert(ChildKey{parent, node.folded}, id);
    return id;
}

QStringList WineRegistry::nodeNames(int node) const
{
    QStringList names;
    names.reserve(nodes.at(node).depth);
    for (int up = node; up > 0; up = nodes.at(up).parent)
        names.append(nodes.at(up).name);
    std::reverse(names.begin(), names.end());
    return names;
}

// Whether other sorts after node as Wine writes keys: parents first, siblings by folded name.
// ancestors holds node's chain from the root (index = depth), so that a comparison costs the
// depth of other only.
bool WineRegistry::sortsAfter(int node, const QVector<int> &ancestors, int other) const
{
    const int depth = nodes.at(node).depth;
    int mine = other;
    bool below = false;
    while (nodes.at(mine).depth > depth) {
        mine = nodes.at(mine).parent;
        below = true;
    }
    if (mine == ancestors.at(nodes.at(mine).depth))
        return below; // below node sorts after it; node itself or above it does not
    int theirs = ancestors.at(nodes.at(mine).depth);
    while (nodes.at(mine).parent != nodes.at(theirs).parent) {
        mine = nodes.at(mine).parent;
        theirs = nodes.at(theirs).parent;
    }
    return compareFolded(nodes.at(mine).folded, nodes.at(theirs).folded) > 0;
}

const char *WineRegistry::blockData(const Block &block, qsizetype *size) const
{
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
    nodes[node].blocks.append(id);

    // Where Wine would write it: before the first key that sorts after it.
    QVector<int> ancestors(nodes.at(node).depth + 1);
    for (int up = node; up >= 0; up = nodes.at(up).parent)
        ancestors[nodes.at(up).depth] = up;
    const auto position = std::find_if(order.begin(), order.end(), [&](int other) {
        return sortsAfter(node, ancestors, blocks.at(other).node);
    });
    order.insert(position, id);
    return id;
}

void WineRegistry::editBlock(int id, const QString &name, const QByteArray &valueData)
{
    Block &block = blocks[id];
    qsizetype size = 0;
    const char *data = blockData(block, &size);
    const QByteArray original(data, int(size));
    QList<QByteArray> lines = original.split('\n');

    // Find the value's lines, or where it goes among the sorted values.
    QString spelling = name; // an existing value keeps the name it has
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
        if (keyLine < 0) {
            if (*p == '[')
                keyLine = afterValues = first;
            continue;
        }
        if (*p == '#' && !valuesSeen) {
            if (startsWith(p, end, "#time="))
                timeLine = first;
            afterValues = first;
            continue;
        }
        if (*p != '"' && *p != '@')
            continue;
        quint32 type = None;
        if (!parseValue(p, end, reader, valueName, &type, nullptr, scratch))
            continue;
        valuesSeen = true;
        const int last = reader.number - 1;
        if (sameName(valueName, name)) {
            spelling = QString::fromUtf16(valueName.data(), int(valueName.size()));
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
    if (replaceFirst >= 0) {
        lines.erase(lines.begin() + replaceFirst, lines.begin() + replaceLast + 1);
        lines.insert(replaceFirst, valueLine(spelling, valueData));
    } else {
        lines.insert(insertAt >= 0 ? insertAt : afterValues + 1, valueLine(spelling, valueData));
    }

    // A fresh modification time, in both the key line and "#time=".
    const Stamp stamp = now();
    QByteArray &header = lines[keyLine];
    std::u16string ignored;
    const qsizetype open = header.indexOf('[');
    if (const char *closing = unescape(header.constData() + open + 1,
                                       header.constData() + header.size(), ']', ignored))
        header = header.left(int(closing - header.constData())) + ' ' + stamp.seconds;
    if (timeLine >= 0)
        lines[timeLine] = stamp.timeLine;
    else
        lines.insert(keyLine + 1, stamp.timeLine);

    block.text = lines.join('\n');
    block.edited = true;
}
