#include "pewriter.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

constexpr quint32 fileAlignment = 0x200;
constexpr quint32 sectionAlignment = 0x1000;
constexpr quint32 ntOffset = 0x40;
constexpr quint32 textAddress = 0x1000;
constexpr quint32 resourceAddress = 0x2000;

quint32 aligned(quint32 value, quint32 alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

void put16(QByteArray &data, int at, quint16 value)
{
    qToLittleEndian(value, data.data() + at);
}

void put32(QByteArray &data, int at, quint32 value)
{
    qToLittleEndian(value, data.data() + at);
}

void put64(QByteArray &data, int at, quint64 value)
{
    qToLittleEndian(value, data.data() + at);
}

void padTo4(QByteArray &data)
{
    while (data.size() % 4)
        data.append('\0');
}

QByteArray utf16(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

// One node of a VS_VERSIONINFO tree: wLength, wValueLength, wType, key, value, children.
QByteArray versionNode(const QString &key, const QByteArray &value, quint16 valueLength, bool text,
                       const QList<QByteArray> &children = {})
{
    QByteArray node(6, '\0');
    node += utf16(key);
    padTo4(node);
    node += value;
    for (const QByteArray &child : children) {
        padTo4(node);
        node += child;
    }
    put16(node, 0, quint16(node.size()));
    put16(node, 2, valueLength);
    put16(node, 4, text ? 1 : 0);
    return node;
}

QByteArray textNode(const QString &key, const QString &text)
{
    return versionNode(key, utf16(text), quint16(text.size() + 1), true);
}

QByteArray versionInfo(const PeWriter::Options &options)
{
    const quint32 version = quint32(options.major) << 16 | quint32(options.minor);
    QByteArray fixed(52, '\0');
    put32(fixed, 0, options.wrongSignature ? 0xfeef04beu : 0xfeef04bdu);
    put32(fixed, 4, 0x00010000);           // structure version 1.0
    put32(fixed, 8, version);              // file version
    put32(fixed, 16, version);             // product version
    put32(fixed, 24, 0x3f);                // flags mask
    put32(fixed, 32, 0x00040004);          // VOS_NT_WINDOWS32
    put32(fixed, 36, options.dll ? 2 : 1); // VFT_DLL or VFT_APP
    if (options.zeroFixedLength)
        fixed.clear();

    const QString dotted = QStringLiteral("%1.%2.0.0").arg(options.major).arg(options.minor);
    QByteArray translation(4, '\0');
    put16(translation, 0, 0x0409);
    put16(translation, 2, 1200);
    const QByteArray strings =
        versionNode(QStringLiteral("StringFileInfo"), {}, 0, true,
                    {versionNode(QStringLiteral("040904b0"), {}, 0, true,
                                 {textNode(QStringLiteral("FileVersion"), dotted),
                                  textNode(QStringLiteral("ProductVersion"), dotted)})});
    const QByteArray variables =
        versionNode(QStringLiteral("VarFileInfo"), {}, 0, true,
                    {versionNode(QStringLiteral("Translation"), translation, 4, false)});
    return versionNode(QStringLiteral("VS_VERSION_INFO"), fixed, quint16(fixed.size()), false,
                       {strings, variables});
}

// The .rsrc section: type, name 1 and language 0x409 directories, one data entry, the data.
QByteArray resourceSection(quint16 type, const QByteArray &data)
{
    QByteArray section(0x58, '\0');
    const auto directory = [&section](int at, quint16 id, quint32 target) {
        put16(section, at + 14, 1); // one entry, named by id
        put32(section, at + 16, id);
        put32(section, at + 20, target);
    };
    directory(0x00, type, 0x80000000u | 0x18);
    directory(0x18, 1, 0x80000000u | 0x30);
    directory(0x30, 0x0409, 0x48);
    put32(section, 0x48, resourceAddress + 0x58);
    put32(section, 0x4c, quint32(data.size()));
    section += data;
    padTo4(section);
    return section;
}

} // namespace

QByteArray PeWriter::build(const Options &options)
{
    const QByteArray resources = options.versionResource
                                     ? resourceSection(16, versionInfo(options)) // RT_VERSION
                                     : resourceSection(6, QByteArray(32, '\0')); // RT_STRING
    const bool wide = options.is64Bit;
    const quint32 optionalSize = wide ? 240 : 224;
    const quint32 sectionTable = ntOffset + 24 + optionalSize;
    const quint32 headersSize = aligned(sectionTable + 2 * 40, fileAlignment);
    const quint32 textOffset = headersSize;
    const quint32 resourceOffset = textOffset + fileAlignment;
    const quint32 resourceRawSize = aligned(quint32(resources.size()), fileAlignment);

    QByteArray image(int(resourceOffset + resourceRawSize), '\0');
    // DOS header; the PE header follows it directly.
    put16(image, 0x00, 0x5a4d);
    put16(image, 0x02, 0x90);
    put16(image, 0x04, 3);
    put16(image, 0x08, 4);
    put16(image, 0x0c, 0xffff);
    put16(image, 0x10, 0xb8);
    put16(image, 0x18, 0x40);
    put32(image, 0x3c, ntOffset);

    put32(image, ntOffset, 0x00004550);
    const int file = ntOffset + 4;
    put16(image, file + 0, options.machine ? options.machine : (wide ? 0x8664 : 0x014c));
    put16(image, file + 2, 2); // sections
    put16(image, file + 16, quint16(optionalSize));
    // Executable, relocations stripped (it loads at its base), 32-bit or large-address aware.
    quint16 characteristics = 0x0002 | 0x0001 | (wide ? 0x0020 : 0x0100);
    if (options.dll)
        characteristics |= 0x2000;
    put16(image, file + 18, characteristics);

    const int optional = file + 20;
    put16(image, optional + 0, wide ? 0x20b : 0x10b);
    image[optional + 2] = 14;                    // linker version
    put32(image, optional + 4, fileAlignment);   // size of code
    put32(image, optional + 8, resourceRawSize); // size of initialised data
    put32(image, optional + 16, textAddress);    // entry point
    put32(image, optional + 20, textAddress);    // base of code
    if (wide) {
        put64(image, optional + 24, 0x140000000ull);
    } else {
        put32(image, optional + 24, resourceAddress); // base of data
        put32(image, optional + 28, 0x400000);
    }
    put32(image, optional + 32, sectionAlignment);
    put32(image, optional + 36, fileAlignment);
    put16(image, optional + 40, 6); // operating system 6.0
    put16(image, optional + 48, 6); // subsystem 6.0
    put32(image, optional + 56,
          aligned(resourceAddress + quint32(resources.size()), sectionAlignment));
    put32(image, optional + 60, headersSize);
    put16(image, optional + 68, options.console ? 3 : 2);
    put16(image, optional + 70, 0x8100); // NX compatible, terminal-server aware
    const int stack = optional + 72;
    if (wide) {
        put64(image, stack + 0, 0x100000);
        put64(image, stack + 8, 0x1000);
        put64(image, stack + 16, 0x100000);
        put64(image, stack + 24, 0x1000);
    } else {
        put32(image, stack + 0, 0x100000);
        put32(image, stack + 4, 0x1000);
        put32(image, stack + 8, 0x100000);
        put32(image, stack + 12, 0x1000);
    }
    const int directories = optional + (wide ? 112 : 96);
    put32(image, directories - 4, 16);
    put32(image, directories + 2 * 8, resourceAddress); // resource directory
    put32(image, directories + 2 * 8 + 4, quint32(resources.size()));

    const auto section = [&image, sectionTable](int index, const char *name, quint32 virtualSize,
                                                quint32 address, quint32 rawSize, quint32 rawOffset,
                                                quint32 flags) {
        const int at = int(sectionTable) + index * 40;
        std::memcpy(image.data() + at, name, qstrlen(name));
        put32(image, at + 8, virtualSize);
        put32(image, at + 12, address);
        put32(image, at + 16, rawSize);
        put32(image, at + 20, rawOffset);
        put32(image, at + 36, flags);
    };
    section(0, ".text", 1, textAddress, fileAlignment, textOffset, 0x60000020); // code, r-x
    section(1, ".rsrc", quint32(resources.size()), resourceAddress, resourceRawSize, resourceOffset,
            0x40000040); // initialised data, r--

    image[int(textOffset)] = char(0xc3); // ret
    std::memcpy(image.data() + resourceOffset, resources.constData(), size_t(resources.size()));

    if (options.truncateAt >= 0)
        image.truncate(options.truncateAt);
    return image;
}

bool PeWriter::write(const QString &path, const Options &options)
{
    QFile file(path);
    const QByteArray image = build(options);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size();
}
