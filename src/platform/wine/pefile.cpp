/*
 * Reads a PE file's own headers and resource tree to give the answers Windows' version and
 * binary-type calls would. Reader bounds reads to one opened file. readImage takes the DOS, NT and
 * optional headers and the section table into an Image, whose fileOffset maps image addresses to
 * file offsets. resourceEntry descends one level of the resource tree, versionResource chains
 * three levels down to the version block, and readVersion checks its layout; readBinaryType judges
 * the Image alone.
 */
#include "platform/wine/pefile.h"

#include "photoshop/basephotoshoputil.h"
#include "system/openedfile.h"

#include <QVector>
#include <QtEndian>

namespace {

constexpr quint16 dosSignature = 0x5a4d;    // "MZ"
constexpr quint32 ntSignature = 0x00004550; // "PE\0\0"
constexpr quint16 pe32Magic = 0x10b;
constexpr quint16 pe32PlusMagic = 0x20b;
constexpr quint16 executableImage = 0x0002;
constexpr quint16 dynamicLinkLibrary = 0x2000;
constexpr int resourceDirectory = 2;
constexpr quint16 versionType = 16;    // RT_VERSION
constexpr quint16 versionInfoName = 1; // VS_VERSION_INFO
constexpr quint32 subdirectoryBit = 0x80000000;
constexpr quint32 fixedInfoSignature = 0xfeef04bd;
// A VS_VERSIONINFO is at most 64 KiB long (its length is 16-bit); nothing more is read.
constexpr quint32 maxVersionBytes = 0x10000;
// What GetBinaryType reports.
constexpr quint32 scs32BitBinary = 0;
constexpr quint32 scsDosBinary = 1;

quint16 word(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 dword(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Reads byte ranges that must lie wholly inside the file.
class Reader
{
public:
    explicit Reader(const QString &path)
    {
        // Opened as the elevated run opens any file a standard user may name.
        if (file.open(path, maxFileSize))
            size = file.size();
    }

    bool read(qint64 offset, qint64 length, QByteArray *data)
    {
        return file.readAt(offset, length, data);
    }

    qint64 size = -1;

private:
    // Photoshop.exe is some hundred megabytes; nothing a version is read from is this large.
    static constexpr qint64 maxFileSize = qint64(1) << 30;
    OpenedFile file;
};

struct Section
{
    quint32 address = 0;
    quint32 rawSize = 0;
    quint32 rawOffset = 0;
};

struct Image
{
    // How far readImage got: Dos after the first two bytes, BrokenPe after the NT signature, and
    // Pe only once the optional header's magic is known and the section table is read.
    enum Kind { NotExecutable, Dos, BrokenPe, Pe };

    Kind kind = NotExecutable;
    quint16 machine = 0;
    quint16 characteristics = 0;
    quint32 resourceAddress = 0;
    quint32 resourceSize = 0;
    QVector<Section> sections;

    // The file offset of length bytes at that image address, when a section holds them; the
    // reader still checks that the file does.
    bool fileOffset(quint32 address, quint32 length, qint64 *offset) const
    {
        for (const Section &section : sections) {
            // Only a section's file-backed bytes count. For example, a section at 0x1000 with
            // rawSize 0x200 maps address 0x11f0 with length 0x10 to rawOffset + 0x1f0, while
            // length 0x20 fails. The first section holding the address decides, without trying
            // later ones.
            if (address < section.address || address - section.address >= section.rawSize)
                continue;
            const quint32 inside = address - section.address;
            if (length > section.rawSize - inside)
                return false;
            *offset = qint64(section.rawOffset) + inside;
            return true;
        }
        return false;
    }
};

Image readImage(Reader &reader)
{
    Image image;
    QByteArray dos;
    if (!reader.read(0, 2, &dos) || word(dos, 0) != dosSignature)
        return image;
    image.kind = Image::Dos;

    QByteArray nt;
    // The dword at 0x3c of the 64-byte DOS header is where the NT headers start; their first 24
    // bytes hold the signature and file header.
    if (!reader.read(0, 64, &dos) || !reader.read(dword(dos, 0x3c), 24, &nt) ||
        dword(nt, 0) != ntSignature)
        return image;
    image.kind = Image::BrokenPe;

    const qint64 ntOffset = dword(dos, 0x3c);
    image.machine = word(nt, 4);
    const quint16 sectionCount = word(nt, 6);
    const quint16 optionalSize = word(nt, 20);
    image.characteristics = word(nt, 22);

    QByteArray optional;
    // Fewer than 2 bytes leaves no magic, and an unknown magic also stops below; both leave the
    // image BrokenPe.
    if (optionalSize < 2 || !reader.read(ntOffset + 24, optionalSize, &optional))
        return image;
    int directories = 0;
    // directories is where the data directory table starts in each format; the dword just before
    // it holds the number of entries.
    switch (word(optional, 0)) {
    case pe32Magic:
        directories = 96;
        break;
    case pe32PlusMagic:
        directories = 112;
        break;
    default:
        return image;
    }
    if (optional.size() >= directories) {
        const quint32 count = dword(optional, directories - 4);
        const int entry = directories + resourceDirectory * 8;
        // The resource entry is index 2, with 8 bytes of address and size. For PE32 it sits at 96
        // + 16 = 112, so the header needs 120 bytes; a shorter header, or too few entries, leaves
        // resourceAddress 0.
        if (count > quint32(resourceDirectory) && optional.size() >= entry + 8) {
            image.resourceAddress = dword(optional, entry);
            image.resourceSize = dword(optional, entry + 4);
        }
    }

    QByteArray table;
    if (!reader.read(ntOffset + 24 + optionalSize, qint64(sectionCount) * 40, &table))
        return image;
    for (int i = 0; i < sectionCount; ++i) {
        Section section;
        section.address = dword(table, i * 40 + 12);
        section.rawSize = dword(table, i * 40 + 16);
        section.rawOffset = dword(table, i * 40 + 20);
        image.sections.append(section);
    }
    image.kind = Image::Pe;
    return image;
}

// Follows one level of the resource tree: the entry with that id (or, with id < 0, the first
// entry) of the directory at offset, which must lead where wanted.
bool resourceEntry(Reader &reader, const Image &image, quint32 directory, int id,
                   bool wantDirectory, quint32 *target)
{
    qint64 offset = 0;
    QByteArray header;
    if (directory > image.resourceSize ||
        !image.fileOffset(image.resourceAddress + directory, 16, &offset) ||
        !reader.read(offset, 16, &header))
        return false;
    // Named entries come first, then id entries, 8 bytes each. An id search starts after the named
    // ones, while id < 0 takes entry 0 whatever it is.
    const int named = word(header, 12);
    const int count = named + word(header, 14);
    QByteArray entries;
    if (count == 0 || !reader.read(offset + 16, qint64(count) * 8, &entries))
        return false;
    for (int i = id < 0 ? 0 : named; i < count; ++i) {
        const quint32 name = dword(entries, i * 8);
        if (id >= 0 && name != quint32(id))
            continue;
        // The high bit marks a subdirectory; the wanted id found with the wrong kind fails instead
        // of searching on.
        const quint32 data = dword(entries, i * 8 + 4);
        if (bool(data & subdirectoryBit) != wantDirectory)
            return false;
        *target = data & ~subdirectoryBit;
        return true;
    }
    return false;
}

// The version resource's bytes, found as GetFileVersionInfoSizeW finds them.
bool versionResource(Reader &reader, QByteArray *data)
{
    const Image image = readImage(reader);
    if (image.kind != Image::Pe || image.resourceAddress == 0 || image.resourceSize == 0)
        return false;

    quint32 names = 0;
    quint32 languages = 0;
    quint32 entry = 0;
    if (!resourceEntry(reader, image, 0, versionType, true, &names) ||
        !resourceEntry(reader, image, names, versionInfoName, true, &languages))
        return false;
    // Language neutral first, then US English, then whatever there is.
    if (!resourceEntry(reader, image, languages, 0x0000, false, &entry) &&
        !resourceEntry(reader, image, languages, 0x0409, false, &entry) &&
        !resourceEntry(reader, image, languages, -1, false, &entry))
        return false;

    qint64 offset = 0;
    QByteArray dataEntry;
    // entry is a 16-byte data entry giving the data's image address and size; that address goes
    // straight to fileOffset, not relative to the resource directory.
    if (!image.fileOffset(image.resourceAddress + entry, 16, &offset) ||
        !reader.read(offset, 16, &dataEntry))
        return false;
    const quint32 address = dword(dataEntry, 0);
    // A larger declared size is cut to the first 64 KiB; a zero size fails.
    const quint32 size = qMin(dword(dataEntry, 4), maxVersionBytes);
    return size > 0 && image.fileOffset(address, size, &offset) && reader.read(offset, size, data);
}

} // namespace

VersionInfo PeFile::readVersion(const QString &path, int *major, int *minor)
{
    Reader reader(path);
    QByteArray block;
    if (!versionResource(reader, &block))
        return VersionInfo::NoSize;

    // VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO", then the
    // VS_FIXEDFILEINFO on a 4-byte boundary.
    if (block.size() < 6 || word(block, 0) < 6 || word(block, 0) > block.size())
        return VersionInfo::NoInfo;
    // length is the declared block length, already between 6 and the bytes read, and every read
    // below stays inside it.
    const int length = word(block, 0);
    const int valueLength = word(block, 2);
    int keyEnd = 6;
    while (keyEnd + 2 <= length && word(block, keyEnd) != 0)
        keyEnd += 2;
    if (keyEnd + 2 > length)
        return VersionInfo::NoValue;
    // The value starts after the key's terminator, rounded up to 4. For example, the 15-unit key
    // ends at 6 + 30 = 36, its terminator fills 36..37, and 38 rounds up to 40.
    const int value = (keyEnd + 2 + 3) & ~3;
    // Tested before the fit, so a zero value length reports NoLength even in a block too short for
    // the value.
    if (valueLength == 0)
        return VersionInfo::NoLength;
    if (value + 12 > length)
        return VersionInfo::NoValue;
    if (dword(block, value) != fixedInfoSignature)
        return VersionInfo::WrongSignature;

    // The high dword of the file version holds major in its upper 16 bits and minor in its lower:
    // 0x00180002 gives 24.2.
    const quint32 fileVersionMS = dword(block, value + 8);
    *major = int(fileVersionMS >> 16);
    *minor = int(fileVersionMS & 0xffff);
    return VersionInfo::Ok;
}

bool PeFile::readBinaryType(const QString &path, quint32 *type)
{
    Reader reader(path);
    const Image image = readImage(reader);
    // BrokenPe fails rather than counting as DOS: once the NT signature matched, headers that do
    // not parse make it no executable at all.
    switch (image.kind) {
    case Image::NotExecutable:
    case Image::BrokenPe:
        return false;
    case Image::Dos:
        *type = scsDosBinary;
        return true;
    case Image::Pe:
        break;
    }
    // DLLs and images without the executable flag fail even on a known machine.
    if ((image.characteristics & dynamicLinkLibrary) || !(image.characteristics & executableImage))
        return false;
    switch (image.machine) {
    case 0x014c: // i386
    case 0x01c4: // ARM Thumb-2
        *type = scs32BitBinary;
        return true;
    case 0x8664: // AMD64
    case 0xaa64: // ARM64
    case 0x0200: // IA64
        *type = BasePhotoshopUtil::Scs64BitBinary;
        return true;
    default:
        return false;
    }
}
