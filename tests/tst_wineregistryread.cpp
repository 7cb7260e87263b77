#include "logcapture.h"
#include "testfiles.h"
#include "wineregistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using TestFiles::stringData;

// Reading takes short cuts: plain key lines are resolved from the key line before them, and
// value lines are only checked, not decoded. Files where a short cut could go astray read as
// the decoding way reads them. The file lies in a folder a standard user controls: whatever
// stands there is read quickly or refused quickly.
class TestWineRegistryRead : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString write(const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("system.reg"));
        return TestFiles::write(path, content) ? path : QString();
    }

    const QByteArray head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                            "#arch=win64\n";

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void keyLines_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("subKeys");

        QTest::newRow("escaped spelling, then a plain line below it")
            << QByteArray("[Soft\\x0077are\\\\A]\n[Software\\\\B]\n") << QStringLiteral("software")
            << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("the same key in other letter case")
            << QByteArray("[Software\\\\Adobe]\n[SOFTWARE\\\\ADOBE\\\\X]\n")
            << QStringLiteral("Software\\Adobe") << QStringList{QStringLiteral("X")};
        QTest::newRow("the parent keeps its first spelling")
            << QByteArray("[Software\\\\Adobe]\n[SOFTWARE\\\\ADOBE\\\\X]\n") << QString()
            << QStringList{QStringLiteral("Software")};
        QTest::newRow("separators doubled and at the ends")
            << QByteArray("[\\\\Software\\\\\\\\Adobe\\\\]\n") << QStringLiteral("Software")
            << QStringList{QStringLiteral("Adobe")};
        QTest::newRow("separator as a hex escape")
            << QByteArray("[Software\\x005cAdobe]\n[Software\\\\Adobe\\\\X]\n")
            << QStringLiteral("Software\\Adobe") << QStringList{QStringLiteral("X")};
        QTest::newRow("escaped closing bracket")
            << QByteArray("[A\\]B]\n[A]\n") << QString()
            << QStringList{QStringLiteral("A"), QStringLiteral("A]B")};
        QTest::newRow("a name that starts another one")
            << QByteArray("[Software\\\\Ado]\n[Software\\\\Adobe\\\\X]\n")
            << QStringLiteral("Software")
            << QStringList{QStringLiteral("Ado"), QStringLiteral("Adobe")};
        QTest::newRow("nothing below a shorter name")
            << QByteArray("[Software\\\\Ado]\n[Software\\\\Adobe\\\\X]\n")
            << QStringLiteral("Software\\Ado") << QStringList();
        QTest::newRow("back up to a sibling")
            << QByteArray("[A\\\\B\\\\C]\n[A\\\\D]\n[A\\\\B\\\\E]\n") << QStringLiteral("A\\B")
            << QStringList{QStringLiteral("C"), QStringLiteral("E")};
        QTest::newRow("the same names further along the line")
            << QByteArray("[Wow6432Node\\\\Software\\\\Wow6432Node]\n"
                          "[\\\\Wow6432Node\\\\\\\\Software]\n[\\\\Wow6432Node\\\\Wow6432Node]\n")
            << QStringLiteral("Wow6432Node")
            << QStringList{QStringLiteral("Software"), QStringLiteral("Wow6432Node")};
        QTest::newRow("non-ASCII name, then plain lines")
            << QByteArray("[Caf\xc3\xa9\\\\A]\n[Caf\\\\B]\n[Caf\xc3\xa9\\\\C]\n")
            << QStringLiteral("Caf\u00e9") << QStringList{QStringLiteral("A"), QStringLiteral("C")};
        QTest::newRow("root key line")
            << QByteArray("[]\n[A]\n") << QString() << QStringList{QStringLiteral("A")};
    }
    void keyLines()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, key);
        QFETCH(QStringList, subKeys);

        WineRegistry registry;
        QVERIFY(registry.load(write(head + keys)));
        QVERIFY(registry.hasKey(key));
        QCOMPARE(registry.subKeys(key), subKeys);
    }

    // What a standard user can put in place of system.reg: each load ends at once, refused
    // with the reason in the log.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        const QString notAFile =
            QStringLiteral("Critical: \"Unable to read registry %1: it is not a "
                           "regular file\"");
        QTest::newRow("named pipe") << QStringLiteral("pipe") << notAFile;
        QTest::newRow("link to /dev/zero") << QStringLiteral("device") << notAFile;
        QTest::newRow("over the size limit")
            << QStringLiteral("huge")
            << QStringLiteral("Critical: \"Unable to read registry %1: it is larger than "
                              "268435456 bytes\"");
        QTest::newRow("a folder") << QStringLiteral("folder") << notAFile;
        QTest::newRow("no registry at all")
            << QStringLiteral("garbage")
            << QStringLiteral("Warning: \"Unable to read registry %1: not a Wine registry file\"");
    }
    void hostileFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);

        const QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const QString path = prefix.filePath(QStringLiteral("system.reg"));
        if (kind == QLatin1String("pipe")) {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0666), 0);
        } else if (kind == QLatin1String("device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("huge")) {
            // Sparse: a valid head, then holes up to one byte over the limit.
            QVERIFY(TestFiles::write(path, head));
            QFile file(path);
            QVERIFY(file.resize(WineRegistry::maxFileSize + 1));
        } else {
            QVERIFY(TestFiles::write(path, QByteArray(4096, '\xff')));
        }

        LogCapture log;
        WineRegistry registry;
        QVERIFY(!registry.load(path));
        QVERIFY(!registry.isMissing());
        QCOMPARE(log.lines(), QStringList(line.arg(path)));
        QVERIFY(registry.subKeys(QString()).isEmpty());
        QVERIFY(!registry.save());
    }

    // Tens of thousands of keys nested in one line of a small file: reading, finding, editing,
    // writing and reading again cost time and memory in proportion to the file, not to the
    // square of the depth.
    void deeplyNestedKeys()
    {
        constexpr int depth = 40000;
        QByteArray keyLine = "[A";
        QString deepest = QStringLiteral("A");
        for (int level = 1; level < depth; ++level) {
            keyLine += "\\\\A";
            deepest += QStringLiteral("\\A");
        }
        keyLine += "] 1700000000\n";
        const QByteArray text = head + "\n" + keyLine + "\"v\"=\"deep\"\n\n[B] 1700000000\n";
        const QString path = write(text);

        WineRegistry registry;
        QVERIFY(registry.load(path));
        QVERIFY(registry.hasKey(deepest));
        QCOMPARE(registry.subKeys(deepest.left(2 * 20000 - 1)), QStringList(QStringLiteral("A")));
        WineRegistry::Value value;
        QVERIFY(registry.value(deepest, QStringLiteral("v"), &value));
        QCOMPARE(value.data, stringData(QStringLiteral("deep")));

        QVERIFY(registry.save()); // unedited: the same bytes
        QCOMPARE(TestFiles::read(path), text);

        registry.setString(deepest, QStringLiteral("w"), QStringLiteral("edited"));
        registry.setString(deepest + QStringLiteral("\\New"), QStringLiteral("n"),
                           QStringLiteral("added"));
        QVERIFY(registry.removeKey(QStringLiteral("B")));
        QVERIFY(registry.save());

        WineRegistry again;
        QVERIFY(again.load(path));
        QVERIFY(again.value(deepest, QStringLiteral("w"), &value));
        QCOMPARE(value.data, stringData(QStringLiteral("edited")));
        QVERIFY(again.value(deepest + QStringLiteral("\\new"), QStringLiteral("N"), &value));
        QCOMPARE(value.data, stringData(QStringLiteral("added")));
        QCOMPARE(again.subKeys(QString()), QStringList(QStringLiteral("A")));
        // The new key is written right after its parent's key line, before anything else.
        const QByteArray written = TestFiles::read(path);
        QVERIFY(written.indexOf("\\\\A\\\\New]") > written.indexOf("\"w\"=\"edited\""));

        QVERIFY(again.removeKey(deepest.left(2 * 100 - 1)));
        QVERIFY(again.save());
        WineRegistry last;
        QVERIFY(last.load(path));
        QVERIFY(last.hasKey(deepest.left(2 * 99 - 1)));
        QVERIFY(!last.hasKey(deepest.left(2 * 100 - 1)));
        QVERIFY(!last.hasKey(deepest));
    }

    void repeatedKeyLaterValueWins()
    {
        WineRegistry registry;
        QVERIFY(registry.load(write(
            head + "[A\\\\B]\n\"v\"=\"1\"\n[C]\n[a\\\\b]\n\"V\"=\"2\"\n[A\\\\B]\n\"w\"=\"3\"\n")));
        WineRegistry::Value value;
        QVERIFY(registry.value(QStringLiteral("A\\B"), QStringLiteral("v"), &value));
        QCOMPARE(value.data, stringData(QStringLiteral("2")));
        QVERIFY(registry.value(QStringLiteral("a\\b"), QStringLiteral("W"), &value));
        QCOMPARE(value.data, stringData(QStringLiteral("3")));
        QCOMPARE(registry.subKeys(QString()),
                 (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    }

    // A line that loads must decode; one that does not must fail at that line.
    void valueLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data"); // empty: the file does not load

        QTest::newRow("escaped quote in the name")
            << QByteArray("\"a\\\"b\"=\"v\"") << QStringLiteral("a\"b")
            << stringData(QStringLiteral("v"));
        QTest::newRow("escaped backslash before the closing quote")
            << QByteArray("\"a\\\\\"=\"v\"") << QStringLiteral("a\\")
            << stringData(QStringLiteral("v"));
        QTest::newRow("closing quote escaped away")
            << QByteArray("\"n\"=\"v\\\"") << QString() << QByteArray();
        QTest::newRow("backslash at the end")
            << QByteArray("\"n\"=\"v\\") << QString() << QByteArray();
        QTest::newRow("name ends in a backslash")
            << QByteArray("\"n\\") << QString() << QByteArray();
        QTest::newRow("hex escapes") << QByteArray("\"n\"=\"\\x41\\x263a\"") << QStringLiteral("n")
                                     << stringData(QStringLiteral("A\u263a"));
        QTest::newRow("hex escape cut by the line's end")
            << QByteArray("\"n\"=\"\\x") << QString() << QByteArray();
        QTest::newRow("octal escape") << QByteArray("\"n\"=\"\\101\"") << QStringLiteral("n")
                                      << stringData(QStringLiteral("A"));
        QTest::newRow("escaped UTF-8") << QByteArray("\"n\"=\"\\\xc3\xa9\"") << QStringLiteral("n")
                                       << stringData(QStringLiteral("\u00e9"));
        QTest::newRow("UTF-8 lead byte before the quote")
            << QByteArray("\"n\"=\"\xc3\"") << QStringLiteral("n") << stringData(QString());
        QTest::newRow("expandable string with an escaped quote")
            << QByteArray("\"n\"=str(2):\"a\\\"b\"") << QStringLiteral("n")
            << stringData(QStringLiteral("a\"b"));
        QTest::newRow("text after the closing quote")
            << QByteArray("\"n\"=\"v\" junk") << QStringLiteral("n")
            << stringData(QStringLiteral("v"));
    }
    void valueLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        QFETCH(QByteArray, data);

        const QString path = write(head + "\n[Key] 1\n" + line + '\n');
        LogCapture log;
        WineRegistry registry;
        if (data.isEmpty()) {
            QVERIFY(!registry.load(path));
            QCOMPARE(
                log.lines(),
                QStringList(QStringLiteral("Warning: \"Unable to read registry %1: malformed value "
                                           "in line 7\"")
                                .arg(path)));
            return;
        }
        QVERIFY(registry.load(path));
        WineRegistry::Value value;
        QVERIFY(registry.value(QStringLiteral("Key"), name, &value));
        QCOMPARE(value.data.toHex(' '), data.toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TestWineRegistryRead)
#include "tst_wineregistryread.moc"
