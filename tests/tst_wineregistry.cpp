/*
 * Tests WineRegistry's reading of Wine registry text, its queries, its edits with setString,
 * setDword and removeKey, its save back to the same path, and WineRegFormat's escaping of strings
 * and key names. Each test writes its text to the one system.reg in dir, loads it into a fresh
 * WineRegistry, and then checks query results or compares the saved bytes against the input.
 * reread loads the file again, as a later reader would, and the log is captured to check the
 * warning text of refused and missing files. head and sample are the shared fixtures: sample holds
 * four key blocks in Wine's layout, including options and wrapped hex.
 */
#include "logcapture.h"
#include "platform/wine/registry/wineregformat.h"
#include "platform/wine/registry/wineregistry.h"
#include "testfiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <string>

using TestFiles::stringData;

// Reading, querying, editing and writing back Wine's registry files.
class TestWineRegistry : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString write(const QByteArray &content)
    {
        // An empty path comes back if the file cannot be opened or written in full, so the load
        // that follows fails.
        const QString path = dir.filePath(QStringLiteral("system.reg"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }
    QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A value as a fresh read of the file gives it.
    static QByteArray reread(const QString &path, const QString &key, const QString &name)
    {
        // A separate instance, so nothing of the edited registry in memory can affect the answer;
        // "(missing)" makes a failed lookup readable in the QCOMPARE output.
        WineRegistry registry;
        WineRegistry::Value value;
        if (!registry.load(path) || !registry.value(key, name, &value))
            return "(missing)";
        return value.data;
    }

    const QByteArray head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                            "#arch=win64\n";

    // As Wine writes it: blank line, key line, #time, values; options and wrapped hex.
    const QByteArray sample =
        head +
        "\n[Software\\\\Adobe\\\\Photoshop\\\\70.0] 1700000000\n#time=1d9f1c2a3b4c5d6\n"
        "\"ApplicationPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe Photoshop CC\\\\\"\n"
        "\"PluginPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Plug-ins\"\n"
        "\n[Software\\\\Classes\\\\CLSID] 1700000001\n#time=1d9f1c2a3b4c5d7\n#class=\"x\"\n"
        "\n[Software\\\\Wow6432Node\\\\Classes] 1700000002\n#time=1d9f1c2a3b4c5d8\n#link\n"
        "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
        "  00,5c,00\n"
        "\n[System\\\\Select] 1700000003\n#time=1d9f1c2a3b4c5d9\n\"Current\"=dword:00000001\n";

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void values_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("string") << QByteArray("\"Path\"=\"C:\\\\Adobe\"") << QStringLiteral("Path")
                                << uint(WineRegistry::String)
                                << stringData(QStringLiteral("C:\\Adobe"));
        QTest::newRow("name without regard to case")
            << QByteArray("\"ApplicationPath\"=\"x\"") << QStringLiteral("APPLICATIONpath")
            << uint(WineRegistry::String) << stringData(QStringLiteral("x"));
        QTest::newRow("default value")
            << QByteArray("@=\"d\"") << QString() << uint(WineRegistry::String)
            << stringData(QStringLiteral("d"));
        // Escapes are read as C-like sequences: "\x00e9" takes four hex digits so the "1" after it
        // stays, "\101" is octal for 'A', "\7" is a bell before 'z', and "\]" gives ']'.
        QTest::newRow("escapes")
            << QByteArray("\"E\"=\"q\\\"b\\\\s\\n\\t\\a\\e\\x41\\x00e91\\101\\7z\\]\"")
            << QStringLiteral("E") << uint(WineRegistry::String)
            << stringData(QStringLiteral("q\"b\\s\n\t\a\x1b"
                                         "A\u00e9"
                                         "1A\az]"));
        QTest::newRow("escaped name")
            << QByteArray("\"a\\\"b\\x263a\"=\"v\"") << QStringLiteral("a\"b\u263a")
            << uint(WineRegistry::String) << stringData(QStringLiteral("v"));
        QTest::newRow("utf-8") << QByteArray("\"U\"=\"caf\xc3\xa9 \xf0\x9f\x98\x80\"")
                               << QStringLiteral("U") << uint(WineRegistry::String)
                               << stringData(QStringLiteral("caf\u00e9 \U0001F600"));
        QTest::newRow("expand string")
            << QByteArray("\"X\"=str(2):\"%SystemRoot%\"") << QStringLiteral("X")
            << uint(WineRegistry::ExpandString) << stringData(QStringLiteral("%SystemRoot%"));
        // str(7) marks a multi-string; the data is five UTF-16LE units: a, NUL, b, NUL and a
        // closing NUL.
        QTest::newRow("multi string")
            << QByteArray("\"M\"=str(7):\"a\\0b\\0\"") << QStringLiteral("M")
            << uint(WineRegistry::MultiString) << QByteArray("a\0\0\0b\0\0\0\0\0", 10);
        // The hex text is the number: 0x10a is stored little-endian as 0a 01 00 00.
        QTest::newRow("dword") << QByteArray("\"D\"=dword:0000010a") << QStringLiteral("D")
                               << uint(WineRegistry::DWord) << QByteArray("\x0a\x01\0\0", 4);
        QTest::newRow("hex with continuations")
            << QByteArray("\"H\"=hex:01,02,\\\n  03,ff,\\\n  10") << QStringLiteral("H")
            << uint(WineRegistry::Binary) << QByteArray("\x01\x02\x03\xff\x10");
        QTest::newRow("typed hex")
            << QByteArray("\"T\"=hex(7):61,00,00,00,00,00") << QStringLiteral("T")
            << uint(WineRegistry::MultiString) << QByteArray("a\0\0\0\0\0", 6);
        QTest::newRow("empty hex") << QByteArray("\"B\"=hex:") << QStringLiteral("B")
                                   << uint(WineRegistry::Binary) << QByteArray();
        // Names match without regard to case, and the later line replaces both the type and the
        // data.
        QTest::newRow("later line wins")
            << QByteArray("\"V\"=\"old\"\n\"v\"=dword:00000002") << QStringLiteral("V")
            << uint(WineRegistry::DWord) << QByteArray("\x02\0\0\0", 4);
    }
    void values()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, name);
        QFETCH(uint, type);
        QFETCH(QByteArray, data);

        // The #time, #class and comment lines before the values must be skipped without being
        // taken as values.
        const QByteArray text = head + "\n[Key] 1\n#time=1\n#class=\"c\"\n;; note\n" + lines + '\n';
        WineRegistry registry;
        QVERIFY(registry.load(write(text)));
        WineRegistry::Value value;
        QVERIFY(registry.value(QStringLiteral("key"), name, &value));
        QCOMPARE(uint(value.type), type);
        QCOMPARE(value.data.toHex(' '), data.toHex(' '));
        // A name with one more letter is not found, so names are not matched by prefix.
        QVERIFY(!registry.value(QStringLiteral("key"), name + QStringLiteral("x"), &value));
    }

    void keysLaterBlockAndLineEndings()
    {
        // Windows line ends, escaped key names, the same key twice: Wine merges the two.
        const QByteArray text = "WINE REGISTRY Version 2\r\n#arch=win32\r\n\r\n"
                                "[A\\\\K\\]x] 1\r\n\"v\"=\"first\"\r\n\"w\"=\"kept\"\r\n\r\n"
                                "[a\\\\k\\]X] 2\r\n\"V\"=\"second\"\r\n";
        WineRegistry registry;
        QVERIFY(registry.load(write(text)));
        // #arch=win32 is read from a file with CRLF line ends.
        QCOMPARE(registry.architecture(), QStringLiteral("win32"));
        WineRegistry::Value value;
        QVERIFY(registry.value(QStringLiteral("A\\K]x"), QStringLiteral("v"), &value));
        QCOMPARE(value.data, stringData(QStringLiteral("second")));
        // Leading, doubled and trailing backslashes in a lookup path are ignored, and letter case
        // too.
        QVERIFY(registry.value(QStringLiteral("\\a\\\\K]X\\"), QStringLiteral("w"), &value));
        QCOMPARE(value.data, stringData(QStringLiteral("kept")));
        // The merged key keeps the spelling of its first block, "K]x", not the later "k\]X".
        QCOMPARE(registry.subKeys(QStringLiteral("A")), QStringList{QStringLiteral("K]x")});
    }

    void impliedAndSortedSubKeys()
    {
        const QByteArray text = head + "\n[Top\\\\zeta\\\\deep] 1\n\n[top\\\\Beta] 1\n\n"
                                       "[TOP\\\\alpha] 1\n\n[Top\\\\Alpha2] 1\n\n[Top\\\\_x] 1\n\n"
                                       "[Top\\\\a b] 1\n\n[Top\\\\ab] 1\n";
        WineRegistry registry;
        QVERIFY(registry.load(write(text)));
        QCOMPARE(registry.architecture(), QStringLiteral("win64"));
        // Wine's order: letters compared in lower case ('_' sorts before 'a'), shorter first.
        QCOMPARE(registry.subKeys(QStringLiteral("top")),
                 QStringList({QStringLiteral("_x"), QStringLiteral("a b"), QStringLiteral("ab"),
                              QStringLiteral("alpha"), QStringLiteral("Alpha2"),
                              QStringLiteral("Beta"), QStringLiteral("zeta")}));
        // Three blocks spell the top key in three ways; they make one key, listed under the
        // spelling it first had.
        QCOMPARE(registry.subKeys(QString()), QStringList{QStringLiteral("Top")});
        // zeta has no line of its own; it exists only because its child does.
        QVERIFY(registry.hasKey(QStringLiteral("TOP\\ZETA")));
        QVERIFY(registry.hasKey(QStringLiteral("top\\zeta\\deep\\")));
        // A prefix of a key name is not that key.
        QVERIFY(!registry.hasKey(QStringLiteral("top\\zet")));
        QVERIFY(registry.subKeys(QStringLiteral("missing")).isEmpty());
        WineRegistry::Value value;
        // An implied key has no default value.
        QVERIFY(!registry.value(QStringLiteral("Top\\zeta"), QString(), &value));
    }

    void unchangedFileIsWrittenBackExactly_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("as Wine writes it") << sample;
        QTest::newRow("no final line feed") << sample.left(sample.size() - 1);
        QTest::newRow("windows line ends") << QByteArray(sample).replace("\n", "\r\n");
        // Header alone, with no key blocks.
        QTest::newRow("no keys") << head;
    }
    void unchangedFileIsWrittenBackExactly()
    {
        QFETCH(QByteArray, text);
        const QString path = write(text);
        WineRegistry registry;
        QVERIFY(registry.load(path));
        // With no edits, save must reproduce the bytes exactly, including CRLF line ends and a
        // missing final line feed.
        QVERIFY(registry.save());
        QCOMPARE(read(path), text);
    }

    void setStringEditsOnlyItsKey()
    {
        const QString path = write(sample);
        WineRegistry registry;
        QVERIFY(registry.load(path));
        // Key and name are given in lower case; the file's spelling must win in the output.
        registry.setString(QStringLiteral("software\\adobe\\photoshop\\70.0"),
                           QStringLiteral("pluginpath"), QStringLiteral("D:\\\"new\"\\"));
        registry.setString(QStringLiteral("Software\\Adobe\\Photoshop\\70.0"),
                           QStringLiteral("Added"), QStringLiteral("caf\u00e9\n"));
        QVERIFY(registry.save());

        const QByteArray saved = read(path);
        // Start of the second block; everything from there to the end must be unchanged.
        const qsizetype keyEnd = sample.indexOf("\n[Software\\\\Classes");
        QVERIFY(saved.endsWith(sample.mid(keyEnd)));
        QVERIFY(saved.startsWith(head));
        // The bytes between the header and the untouched tail, that is the edited block alone: its
        // length is saved.size() minus the tail's length minus head.size().
        const QByteArray block =
            saved.mid(head.size(), saved.size() - (sample.size() - keyEnd) - head.size());
        // A fresh modification time, values in Wine's order, the untouched value as it was.
        const QRegularExpression expected(QStringLiteral(
            "^\\n\\[Software\\\\\\\\Adobe\\\\\\\\Photoshop\\\\\\\\70\\.0\\] "
            "\\d+\\n#time=[0-9a-f]+\\n"
            "\"Added\"=\"caf\\\\xe9\\\\n\"\\n"
            "\"ApplicationPath\"=\"C:\\\\\\\\Program Files\\\\\\\\Adobe\\\\\\\\Adobe Photoshop "
            "CC\\\\\\\\\"\\n"
            "\"PluginPath\"=\"D:\\\\\\\\\\\\\"new\\\\\"\\\\\\\\\"\\n$"));
        // é is written as \xe9, with two digits because a backslash follows and not a hex digit.
        QVERIFY2(expected.match(QString::fromLatin1(block)).hasMatch(), block.constData());
        // The block's old key line number is gone, replaced by a fresh one.
        QVERIFY(!block.contains("1700000000"));

        const QString key = QStringLiteral("Software\\Adobe\\Photoshop\\70.0");
        QCOMPARE(reread(path, key, QStringLiteral("PluginPath")),
                 stringData(QStringLiteral("D:\\\"new\"\\")));
        QCOMPARE(reread(path, key, QStringLiteral("added")),
                 stringData(QStringLiteral("caf\u00e9\n")));
    }

    void setStringAddsKeyWhereWineWouldWriteIt()
    {
        const QString path = write(sample);
        WineRegistry registry;
        QVERIFY(registry.load(path));
        registry.setString(QStringLiteral("SOFTWARE\\Wow6432Node\\Adobe\\Photoshop\\60.0"),
                           QStringLiteral("ApplicationPath"), QStringLiteral("C:\\PS6"));
        // The parent key is implied by the new key without a line of its own.
        QVERIFY(registry.hasKey(QStringLiteral("Software\\Wow6432Node\\Adobe")));
        // Sorted as subKeys() sorts, so the new key comes before the existing Classes.
        QCOMPARE(registry.subKeys(QStringLiteral("Software\\Wow6432Node")),
                 QStringList({QStringLiteral("Adobe"), QStringLiteral("Classes")}));
        QVERIFY(registry.save());

        // Existing key names keep their spelling; the new block goes before the key after it.
        const qsizetype before = sample.indexOf("\n[Software\\\\Wow6432Node");
        const QByteArray saved = read(path);
        QVERIFY(saved.startsWith(sample.left(before)));
        QVERIFY(saved.endsWith(sample.mid(before)));
        // All other bytes are unchanged, so the inserted text is exactly as long as saved minus
        // sample.
        const QByteArray added = saved.mid(before, saved.size() - sample.size());
        const QRegularExpression expected(QStringLiteral(
            "^\\n\\[Software\\\\\\\\Wow6432Node\\\\\\\\Adobe\\\\\\\\Photoshop\\\\\\\\60\\.0\\] "
            "\\d+\\n"
            "#time=[0-9a-f]+\\n\"ApplicationPath\"=\"C:\\\\\\\\PS6\"\\n$"));
        QVERIFY2(expected.match(QString::fromLatin1(added)).hasMatch(), added.constData());

        QCOMPARE(reread(path, QStringLiteral("Software\\Wow6432Node\\Adobe\\Photoshop\\60.0"),
                        QStringLiteral("ApplicationPath")),
                 stringData(QStringLiteral("C:\\PS6")));
    }

    // A number as Wine writes it, in a key of its own, beside a string, or in place of one.
    void setDwordWritesWinesNumberForm()
    {
        const QString path = write(sample);
        WineRegistry registry;
        QVERIFY(registry.load(path));
        const QString key = QStringLiteral("Software\\Adobe\\Photoshop\\70.0");
        const QString added = QStringLiteral("Software\\Uninstall\\{X}");
        // Replaces an existing string value with a DWORD, given under a lower-case name.
        registry.setDword(key, QStringLiteral("pluginpath"), 0xfffffffe);
        registry.setDword(key, QStringLiteral("NoModify"), 1);
        registry.setDword(added, QStringLiteral("EstimatedSize"), 0xabc);
        QVERIFY(registry.save());

        const QByteArray saved = read(path);
        // The file's spelling of PluginPath is kept; NoModify sorts before it; a DWORD is written
        // as eight lower-case hex digits.
        QVERIFY2(saved.contains("\"NoModify\"=dword:00000001\n\"PluginPath\"=dword:fffffffe\n"),
                 saved.constData());
        // 0xabc is padded to 00000abc.
        QVERIFY2(saved.contains("\"EstimatedSize\"=dword:00000abc\n"), saved.constData());
        // The string value next to them is kept as it was.
        QVERIFY(saved.contains("\"ApplicationPath\"=\"C:\\\\Program Files"));
        WineRegistry reread;
        WineRegistry::Value value;
        QVERIFY(reread.load(path));
        QVERIFY(reread.value(key, QStringLiteral("PluginPath"), &value));
        QCOMPARE(value.type, quint32(WineRegistry::DWord));
        // 0xfffffffe stored little-endian.
        QCOMPARE(value.data, QByteArray("\xfe\xff\xff\xff", 4));
        QVERIFY(reread.value(added, QStringLiteral("EstimatedSize"), &value));
        QCOMPARE(value.data, QByteArray("\xbc\x0a\x00\x00", 4));
    }

    // A value set again keeps its name as the file spells it, whatever units it holds.
    void setStringKeepsAnExistingName()
    {
        // The name starts with a byte-order-mark unit, written as a \x escape.
        const QString path = write(head + "\n[K] 1\n\"\\xfeffName\"=\"1\"\n");
        WineRegistry registry;
        QVERIFY(registry.load(path));
        // The same name in other letter case, so the existing value is matched and not added
        // again.
        registry.setString(QStringLiteral("K"), QStringLiteral("\ufeffNAME"), QStringLiteral("2"));
        QVERIFY(registry.save());
        // The escaped spelling in the file stays; only the data changes.
        QVERIFY2(read(path).endsWith("\n\"\\xfeffName\"=\"2\"\n"), read(path).constData());
    }

    void newKeyAtTheEndIsSeparated()
    {
        // No line feed after the last value.
        const QString path = write(head + "\n[A] 1\n\"v\"=\"1\"");
        WineRegistry registry;
        QVERIFY(registry.load(path));
        registry.setString(QStringLiteral("B"), QString(), QStringLiteral("x"));
        QVERIFY(registry.save());
        const QByteArray saved = read(path);
        // Save ends the last line and adds a blank line before the new key line.
        QVERIFY(saved.startsWith(head + "\n[A] 1\n\"v\"=\"1\"\n\n[B] "));
        // An empty name is written as @.
        QVERIFY(saved.endsWith("\n@=\"x\"\n"));
    }

    void removeKeyTakesItsSubtreeOnly()
    {
        // "Ad" is a prefix of the removed key's name but a different key, so it stays.
        const QByteArray keep1 = "\n[Software\\\\Ad] 1\n\"v\"=\"1\"\n";
        const QByteArray gone = "\n[Software\\\\Adobe] 2\n\"v\"=\"2\"\n"
                                "\n[Software\\\\Adobe\\\\Photoshop\\\\70.0] 3\n\"v\"=\"3\"\n";
        // Siblings whose names begin with "Adobe" must survive the subtree removal.
        const QByteArray keep2 = "\n[Software\\\\Adobe Reader] 4\n\"v\"=\"4\"\n"
                                 "\n[Software\\\\AdobeX\\\\y] 5\n";
        // A later, separate block under the removed key; it goes too although it is not next to
        // the others.
        const QByteArray goneToo = "\n[Software\\\\Adobe\\\\CS6\\\\z] 6\n";
        const QString path = write(head + keep1 + gone + keep2 + goneToo);
        WineRegistry registry;
        QVERIFY(registry.load(path));
        // Names match without regard to case; the call returns true because something was removed.
        QVERIFY(registry.removeKey(QStringLiteral("software\\ADOBE")));
        // The key no longer exists, so a second removal reports nothing done.
        QVERIFY(!registry.removeKey(QStringLiteral("Software\\Adobe")));
        QVERIFY(!registry.hasKey(QStringLiteral("Software\\Adobe\\CS6")));
        QCOMPARE(registry.subKeys(QStringLiteral("Software")),
                 QStringList({QStringLiteral("Ad"), QStringLiteral("Adobe Reader"),
                              QStringLiteral("AdobeX")}));
        QVERIFY(registry.save());
        // The removed blocks go with their leading blank lines; everything else stays byte for
        // byte.
        QCOMPARE(read(path), head + keep1 + keep2);
    }

    void removingTheLastSubKeyKeepsItsParent()
    {
        const QString path = write(head + "\n[Software\\\\Uninstall\\\\{A}] 1\n\"v\"=\"1\"\n");
        WineRegistry registry;
        QVERIFY(registry.load(path));
        // {A} is the only thing that makes Software\Uninstall exist.
        QVERIFY(registry.removeKey(QStringLiteral("Software\\Uninstall\\{A}")));
        QVERIFY(registry.hasKey(QStringLiteral("Software\\Uninstall")));
        // The parent must still be there after a save and a fresh load, not only in memory.
        QVERIFY(registry.save());
        WineRegistry again;
        QVERIFY(again.load(path));
        QVERIFY(again.hasKey(QStringLiteral("Software\\Uninstall")));
        QVERIFY(!again.hasKey(QStringLiteral("Software\\Uninstall\\{A}")));
    }

    // Wine's spelling of a string, and the same units read back from it, whichever character
    // ends it: a quote for strings and value names, a bracket for key names.
    void escapeRoundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("escaped"); // as a string

        QTest::newRow("plain") << QStringLiteral("C:\\Program Files")
                               << QByteArray("C:\\\\Program Files");
        QTest::newRow("quotes and brackets")
            << QStringLiteral("a\"[b]\"") << QByteArray("a\\\"[b]\\\"");
        QTest::newRow("named controls")
            << QStringLiteral("\a\b\t\n\v\f\r\x1b") << QByteArray("\\a\\b\\t\\n\\v\\f\\r\\e");
        // After \001 the 7 cannot be taken for a fourth octal digit, so all three digits are
        // written.
        QTest::newRow("octal before a digit")
            << QString(QChar(1)) + QStringLiteral("7") << QByteArray("\\0017");
        // 8 is not an octal digit, so a single 0 is enough.
        QTest::newRow("octal before a non-digit")
            << QString(QChar(0)) + QStringLiteral("8") << QByteArray("\\08");
        // Four hex digits, so the following 'a' is not read as part of the escape.
        QTest::newRow("hex before a hex digit")
            << QStringLiteral("\u00e9a") << QByteArray("\\x00e9a");
        // 'g' is not a hex digit, so two digits are enough.
        QTest::newRow("hex before another letter")
            << QStringLiteral("\u00e9g") << QByteArray("\\xe9g");
        // A character outside the BMP is written as two UTF-16 units, each escaped.
        QTest::newRow("surrogate pair")
            << QStringLiteral("\U0001F600") << QByteArray("\\xd83d\\xde00");
        QTest::newRow("lone surrogate before a hex digit")
            << QString(QChar(0xdc00)) + QStringLiteral("f") << QByteArray("\\xdc00f");
        QTest::newRow("backslash at the end") << QStringLiteral("x\\") << QByteArray("x\\\\");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void escapeRoundTrips()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, escaped);

        QByteArray written;
        // With the quote as the special character, the string form is checked against the expected
        // bytes.
        WineRegFormat::escape(written, text, "\"\"");
        QCOMPARE(written, escaped);
        // For each closing character, the escaped text is followed by that character and then by
        // other closers, so unescape must stop at the first one not escaped.
        for (const char *specials : {"\"\"", "[]"}) {
            QByteArray line;
            WineRegFormat::escape(line, text, specials);
            const qsizetype end = line.size();
            line += QByteArray(1, specials[1]) + "\"]x";
            std::u16string read;
            const char *begin = line.constData();
            const char *after =
                WineRegFormat::unescape(begin, begin + line.size(), specials[1], read);
            QVERIFY(after);
            // after points one past the closing character, that is end + 1.
            QCOMPARE(qsizetype(after - begin), end + 1);
            // stringEnd finds the same end without decoding.
            QVERIFY(WineRegFormat::stringEnd(begin, begin + line.size(), specials[1]) == after);
            QCOMPARE(QString::fromUtf16(read.data(), int(read.size())), text);
        }
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("not a Wine registry file");
        QTest::newRow("not a registry") << QByteArray("[Software]\n\"a\"=\"b\"\n")
                                        << QStringLiteral("not a Wine registry file");
        QTest::newRow("regedit export")
            << QByteArray("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n")
            << QStringLiteral("not a Wine registry file");
        QTest::newRow("key line cut")
            << head + "\n[Software\\\\Adobe\\\\Phot" << QStringLiteral("malformed key in line 6");
        QTest::newRow("string cut") << head + "\n[A] 1\n\"ApplicationPath\"=\"C:\\\\Pro"
                                    << QStringLiteral("malformed value in line 7");
        QTest::newRow("name cut") << head + "\n[A] 1\n\"Applicat"
                                  << QStringLiteral("malformed value in line 7");
        QTest::newRow("hex continued at the end") << head + "\n[A] 1\n\"H\"=hex:01,02,\\\n"
                                                  << QStringLiteral("malformed value in line 7");
        QTest::newRow("bad hex byte") << head + "\n[A] 1\n\"H\"=hex:123\n"
                                      << QStringLiteral("malformed value in line 7");
        QTest::newRow("unknown type") << head + "\n[A] 1\n\"Q\"=qword:1\n"
                                      << QStringLiteral("malformed value in line 7");
        // A value right after the header, before any key line.
        QTest::newRow("value without key") << head + "\"a\"=\"b\"\n"
                                           << QStringLiteral("value without key in line 5");
        QTest::newRow("unknown architecture")
            << QByteArray("WINE REGISTRY Version 2\n#arch=win128\n")
            << QStringLiteral("unknown architecture in line 2");
        QTest::newRow("stray text") << head + "\n[A] 1\nnonsense\n"
                                    << QStringLiteral("unrecognised line in line 7");
    }
    void badFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        const QString path = write(text);
        LogCapture log;
        WineRegistry registry;
        QVERIFY(!registry.load(path));
        // Exactly one warning, carrying the path and the problem.
        QCOMPARE(
            log.lines(),
            QStringList(
                QStringLiteral("Warning: \"Unable to read registry %1: %2\"").arg(path, problem)));
        // A refused load keeps none of the keys it had read before the error.
        QVERIFY(!registry.hasKey(QStringLiteral("A")));
        // save refuses after a failed load, so the file below stays as it was.
        QVERIFY(!registry.save());
        QCOMPARE(read(path), text);
    }

    void missingFile()
    {
        LogCapture log;
        WineRegistry registry;
        QVERIFY(!registry.load(dir.filePath(QStringLiteral("missing.reg"))));
        // A missing file gives the open warning once.
        QCOMPARE(log.count(QStringLiteral("Warning: \"Unable to open registry ")), 1);
        QVERIFY(registry.subKeys(QString()).isEmpty());
        // isMissing tells an absent file apart from one that failed to parse.
        QVERIFY(registry.isMissing());
    }
};

QTEST_GUILESS_MAIN(TestWineRegistry)
#include "tst_wineregistry.moc"
