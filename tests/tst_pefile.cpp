/*
 * Checks PeFile::readVersion and PeFile::readBinaryType against executables that PeWriter builds
 * in memory, some patched byte by byte or cut short, and against paths that are not regular files
 * at all. Each case is written to one path in a temporary folder and read by both functions. The
 * outputs are compared with a table row: a VersionInfo result, the major and minor it must fill
 * in, and whether a binary type comes back and which one. Outputs start at sentinels (-1 and 99),
 * so a row also proves that a refused file leaves them untouched. A seeded random pass ends the
 * tests, and its damaged files must never crash the readers or give answers that contradict each
 * other.
 */
#include "pewriter.h"
#include "photoshop/basephotoshoputil.h"
#include "platform/wine/pefile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Lets VersionInfo be a QTest data column and a value that QCOMPARE can compare and print.
Q_DECLARE_METATYPE(BasePhotoshopUtil::VersionInfo)

// Version resources and binary types read from executables, sound or damaged.
class TestPeFile : public QObject
{
    Q_OBJECT

private:
    using VersionInfo = BasePhotoshopUtil::VersionInfo;

    // Holds every file the tests write; write() always uses the same Photoshop.exe path, so each
    // row overwrites the file of the row before it.
    QTemporaryDir dir;

    // Builds PeWriter options for a file of the given bitness whose version resource reports
    // major.minor; all other options keep PeWriter's defaults.
    static PeWriter::Options options(bool is64Bit, int major = 16, int minor = 0)
    {
        PeWriter::Options result;
        result.is64Bit = is64Bit;
        result.major = major;
        result.minor = minor;
        return result;
    }
    // Where VS_VERSIONINFO starts in a PeWriter file.
    static int versionBlock(const QByteArray &image)
    {
        // The UTF-16LE key of a version block is 15 characters, 30 bytes; the explicit length is
        // needed because the literal's embedded zero bytes would otherwise end it at the first
        // character.
        const QByteArray key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30);
        // The block's wLength, wValueLength and wType words, two bytes each, come before the key,
        // hence six bytes back; without a key, indexOf gives -1 and the result is -7, so callers
        // rely on PeWriter having written a version resource.
        return image.indexOf(key) - 6;
    }
    // Returns a copy with the low size bytes of value stored little-endian at at; for example,
    // value 0xffff with size 2 writes two 0xff bytes. The image is taken by value, so the caller's
    // sound file stays reusable for the next row.
    static QByteArray patched(QByteArray image, int at, quint32 value, int size)
    {
        for (int i = 0; i < size; ++i)
            image[at + i] = char((value >> (8 * i)) & 0xff);
        return image;
    }
    QString write(const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("Photoshop.exe"));
        QFile file(path);
        // A failed open or a short write yields an empty path instead of a half-written file.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void readsFiles_data()
    {
        // The major and minor columns hold -1 whenever readVersion must refuse, because that is
        // the value readsFiles starts them at.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<VersionInfo>("result");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("typeRead");
        QTest::addColumn<uint>("type");

        // Majors 13 to 17 with minor major-12, so v13 is 13.1 and v17 is 17.5, each in both
        // bitnesses; a 64-bit file must read as type 6 and a 32-bit one as type 0.
        for (int major = 13; major <= 17; ++major) {
            for (bool wide : {false, true}) {
                QTest::addRow("v%d %s", major, wide ? "64-bit" : "32-bit")
                    << PeWriter::build(options(wide, major, major - 12)) << VersionInfo::Ok << major
                    << major - 12 << true << (wide ? 6u : 0u);
            }
        }
        // A console program still yields its version and type 0.
        PeWriter::Options console = options(false, 15, 7);
        console.console = true;
        QTest::newRow("console") << PeWriter::build(console) << VersionInfo::Ok << 15 << 7 << true
                                 << 0u;
        PeWriter::Options arm = options(true, 16, 1);
        arm.machine = 0xaa64;
        QTest::newRow("arm64") << PeWriter::build(arm) << VersionInfo::Ok << 16 << 1 << true << 6u;
        // An unknown machine value leaves the version readable, but readBinaryType refuses the
        // file.
        PeWriter::Options unknownMachine = options(false);
        unknownMachine.machine = 0x1234;
        QTest::newRow("unknown machine")
            << PeWriter::build(unknownMachine) << VersionInfo::Ok << 16 << 0 << false << 0u;
        // A DLL's version is read, but it gets no binary type.
        PeWriter::Options dll = options(false, 14, 2);
        dll.dll = true;
        QTest::newRow("dll") << PeWriter::build(dll) << VersionInfo::Ok << 14 << 2 << false << 0u;

        // Damage inside the version data itself: readVersion names the problem through its result,
        // while readBinaryType, which never looks at the resource, still answers.
        PeWriter::Options signature = options(true);
        signature.wrongSignature = true;
        QTest::newRow("wrong signature")
            << PeWriter::build(signature) << VersionInfo::WrongSignature << -1 << -1 << true << 6u;
        PeWriter::Options zero = options(false);
        zero.zeroFixedLength = true;
        QTest::newRow("no fixed info")
            << PeWriter::build(zero) << VersionInfo::NoLength << -1 << -1 << true << 0u;
        PeWriter::Options none = options(false);
        none.versionResource = false;
        QTest::newRow("no version resource")
            << PeWriter::build(none) << VersionInfo::NoSize << -1 << -1 << true << 0u;

        // The rows below patch one sound 32-bit file at offsets relative to its version block, so
        // they follow wherever PeWriter places that block.
        const QByteArray sound = PeWriter::build(options(false));
        const int block = versionBlock(sound);
        // A wLength of 0xffff claims more bytes than the resource holds.
        QTest::newRow("block longer than its resource")
            << patched(sound, block, 0xffff, 2) << VersionInfo::NoInfo << -1 << -1 << true << 0u;
        // A length of 12 is shorter than the 6-byte header plus the 30-byte key.
        QTest::newRow("key runs past the block")
            << patched(sound, block, 12, 2) << VersionInfo::NoValue << -1 << -1 << true << 0u;
        // A length of 44 covers the header and the key (38 bytes with the key's terminator, 40
        // after padding to four bytes) but not the 52-byte fixed info that follows, which would
        // need 92.
        QTest::newRow("fixed info past the block")
            << patched(sound, block, 44, 2) << VersionInfo::NoValue << -1 << -1 << true << 0u;
        // By the rows' names, the fields twelve and sixteen bytes before the block are the size
        // and the address of the resource data.
        QTest::newRow("resource size past the file")
            << patched(sound, block - 12, 0xffffffff, 4) << VersionInfo::NoSize << -1 << -1 << true
            << 0u;
        QTest::newRow("resource address outside the sections")
            << patched(sound, block - 16, 0x7fff0000, 4) << VersionInfo::NoSize << -1 << -1 << true
            << 0u;
        // The high bit marks a directory entry as a subdirectory, and a zero offset names the
        // root, so the tree points back at itself; NoSize shows that the reader stops instead of
        // walking the cycle.
        QTest::newRow("directory entry leading back to the root")
            << patched(sound, block - 0x58 + 0x14, 0x80000000, 4) << VersionInfo::NoSize << -1 << -1
            << true << 0u;

        // Cut short: the version's bytes must all be in the file.
        QTest::newRow("zero length")
            << QByteArray() << VersionInfo::NoSize << -1 << -1 << false << 0u;
        QTest::newRow("one byte") << sound.left(1) << VersionInfo::NoSize << -1 << -1 << false
                                  << 0u;
        // Two bytes already let readBinaryType answer 1, as it does for the DOS rows, while one
        // byte is refused.
        QTest::newRow("dos signature only")
            << sound.left(2) << VersionInfo::NoSize << -1 << -1 << true << 1u;
        QTest::newRow("dos header only")
            << sound.left(64) << VersionInfo::NoSize << -1 << -1 << true << 1u;
        // Cut inside the PE headers, readBinaryType refuses; once 0x200 bytes of headers are
        // whole, it answers 0 although no section data is present.
        QTest::newRow("inside the pe headers")
            << sound.left(0x100) << VersionInfo::NoSize << -1 << -1 << false << 0u;
        QTest::newRow("headers without sections")
            << sound.left(0x200) << VersionInfo::NoSize << -1 << -1 << true << 0u;
        QTest::newRow("inside the resource tree")
            << sound.left(block - 0x40) << VersionInfo::NoSize << -1 << -1 << true << 0u;
        QTest::newRow("inside the version block")
            << sound.left(block + 60) << VersionInfo::NoSize << -1 << -1 << true << 0u;

        QTest::newRow("text") << QByteArray("Photoshop.exe is not here\r\n") << VersionInfo::NoSize
                              << -1 << -1 << false << 0u;
        // A fixed seed gives every run the same 4096 noise bytes, so a failure can be repeated.
        QByteArray noise(4096, '\0');
        QRandomGenerator random(7);
        for (char &byte : noise)
            byte = char(random.bounded(256));
        // Forcing the first byte to 'x' means the noise can never begin with "MZ" by chance;
        // prefixing "MZ" then turns the same noise into the DOS-program row.
        noise[0] = 'x';
        QTest::newRow("random bytes") << noise << VersionInfo::NoSize << -1 << -1 << false << 0u;
        QTest::newRow("dos program")
            << QByteArray("MZ") + noise << VersionInfo::NoSize << -1 << -1 << true << 1u;
    }
    void readsFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(VersionInfo, result);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, typeRead);
        QFETCH(uint, type);

        const QString path = write(file);
        int readMajor = -1;
        int readMinor = -1;
        QCOMPARE(PeFile::readVersion(path, &readMajor, &readMinor), result);
        QCOMPARE(readMajor, major);
        QCOMPARE(readMinor, minor);
        // 99 is not a type readBinaryType gives, so finding it afterwards proves that a failing
        // call wrote nothing.
        quint32 readType = 99;
        QCOMPARE(PeFile::readBinaryType(path, &readType), typeRead);
        QCOMPARE(readType, typeRead ? type : 99u);
    }

    // What a user may put in Photoshop.exe's place is never followed, waited on or read whole:
    // a link (to a good program even), a named pipe, a device, a huge sparse file.
    void missingOrNoFile()
    {
        int major = -1;
        int minor = -1;
        quint32 type = 99;
        const QString good = dir.filePath(QStringLiteral("good.exe"));
        const QString link = dir.filePath(QStringLiteral("link.exe"));
        const QString pipe = dir.filePath(QStringLiteral("pipe.exe"));
        const QString device = dir.filePath(QStringLiteral("device.exe"));
        const QString huge = dir.filePath(QStringLiteral("huge.exe"));
        // A sound 64-bit file, which the link below points at, so the link is refused for being a
        // link and not for its content.
        QVERIFY(PeWriter::write(good, options(true, 16, 0)));
        QVERIFY(QFile::link(good, link));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0644) == 0);
        // The device is reached through a symbolic link to /dev/zero, a file that never ends if
        // read whole.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), device));
        QVERIFY(PeWriter::write(huge, options(true, 16, 0)));
        // Resizing to 2^31 bytes gives a 2 GiB file whose start is still a sound PE file; it must
        // be refused for its size alone.
        QVERIFY(QFile(huge).resize(qint64(1) << 31));
        // The temporary folder itself is among the paths, so a directory is refused too.
        for (const QString &path :
             {dir.filePath(QStringLiteral("missing.exe")), dir.path(), link, pipe, device, huge}) {
            QCOMPARE(PeFile::readVersion(path, &major, &minor), VersionInfo::NoSize);
            QVERIFY(!PeFile::readBinaryType(path, &type));
        }
        // The sentinel must survive all six refusals.
        QCOMPARE(type, 99u);
    }

    // Damage where the reader finds its way: each such file is refused, nothing is reported.
    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<VersionInfo>("result");
        QTest::addColumn<bool>("typeRead");
        QTest::addColumn<uint>("type");
        for (bool wide : {false, true}) {
            const QByteArray sound = PeWriter::build(options(wide));
            // In PeWriter files the PE header sits at 0x40 (the 0x3c row moves that pointer away),
            // and the optional header follows its 4-byte signature and 20-byte file header.
            const int optional = 0x40 + 24;
            // Data directories start 96 bytes into a PE32 optional header and 112 into a PE32+
            // one; 16 bytes in is the resource entry, and the four bytes before the directories
            // hold their count.
            const int directories = optional + (wide ? 112 : 96);
            const uint pe = wide ? 6u : 0u;
            const char *bits = wide ? "64-bit" : "32-bit";
            // The expected types show that without MZ, or with an unknown optional header,
            // readBinaryType refuses, while a PE header it cannot reach or verify still gets the
            // DOS answer 1.
            QTest::addRow("%s: no MZ", bits)
                << patched(sound, 0, 0x5a4e, 2) << VersionInfo::NoSize << false << 0u;
            QTest::addRow("%s: PE header past the file", bits)
                << patched(sound, 0x3c, 0x7ffffff0, 4) << VersionInfo::NoSize << true << 1u;
            QTest::addRow("%s: broken PE signature", bits)
                << patched(sound, 0x40, 0x00004551, 4) << VersionInfo::NoSize << true << 1u;
            QTest::addRow("%s: unknown optional header", bits)
                << patched(sound, optional, 0x0999, 2) << VersionInfo::NoSize << false << 0u;
            // 0x40 + 6 is the section count, after the signature and the machine field; with zero
            // sections, or damage behind the headers, the binary type still comes from the headers
            // alone.
            QTest::addRow("%s: no sections", bits)
                << patched(sound, 0x40 + 6, 0, 2) << VersionInfo::NoSize << true << pe;
            QTest::addRow("%s: section table past the file", bits)
                << patched(sound, 0x40 + 6, 0xffff, 2) << VersionInfo::NoSize << false << 0u;
            QTest::addRow("%s: resource directory outside the image", bits)
                << patched(sound, directories + 16, 0x7fff0000, 4) << VersionInfo::NoSize << true
                << pe;
            QTest::addRow("%s: no directories", bits)
                << patched(sound, directories - 4, 0, 4) << VersionInfo::NoSize << true << pe;
        }
    }
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(VersionInfo, result);
        QFETCH(bool, typeRead);
        QFETCH(uint, type);
        const QString path = write(file);
        int major = -1;
        int minor = -1;
        QCOMPARE(PeFile::readVersion(path, &major, &minor), result);
        QCOMPARE(major, -1);
        QCOMPARE(minor, -1);
        quint32 readType = 99;
        QCOMPARE(PeFile::readBinaryType(path, &readType), typeRead);
        QCOMPARE(readType, typeRead ? type : 99u);
    }

    // Random damage and cuts: the reader stays inside the file, and whatever it answers holds
    // together: a version only with success, a binary type only of the kinds Windows has.
    void damagedFilesNeverCrash()
    {
        QRandomGenerator random(11);
        // Counts refusals over both bitnesses, 600 files in all, for the closing check that more
        // than half of them were refused.
        int refused = 0;
        for (bool wide : {false, true}) {
            const QByteArray sound = PeWriter::build(options(wide));
            for (int round = 0; round < 300; ++round) {
                QByteArray damaged = sound;
                // Between one and eight bytes are changed per file.
                const int changes = 1 + int(random.bounded(8));
                for (int i = 0; i < changes; ++i) {
                    // Mostly where the structures are: headers and the resource tree.
                    const int at = random.bounded(2) ? int(random.bounded(0x200))
                                                     : 0x400 + int(random.bounded(0x200));
                    damaged[at] = char(random.bounded(256));
                }
                // bounded(size + 1) picks a length from 0 to the full size, so empty and uncut
                // files both occur.
                const QString path = write(damaged.left(int(random.bounded(damaged.size() + 1))));
                const QByteArray row = QByteArray::number(round) + (wide ? " 64-bit" : " 32-bit");
                int major = -1;
                int minor = -1;
                const VersionInfo result = PeFile::readVersion(path, &major, &minor);
                if (result == VersionInfo::Ok) {
                    // The version fields are 16-bit words, so any success must lie in 0..0xffff.
                    QVERIFY2(major >= 0 && major <= 0xffff && minor >= 0 && minor <= 0xffff,
                             row.constData());
                } else {
                    QVERIFY2(major == -1 && minor == -1, row.constData());
                    ++refused;
                }
                quint32 type = 99;
                if (PeFile::readBinaryType(path, &type))
                    QVERIFY2(type == 0 || type == 1 || type == 6, row.constData());
                else
                    QVERIFY2(type == 99, row.constData());
            }
        }
        // Most damage lands in a structure or cuts the file short.
        QVERIFY(refused > 300);
    }
};

// Runs without a QApplication, as none of these tests shows a widget.
QTEST_GUILESS_MAIN(TestPeFile)
#include "tst_pefile.moc"
