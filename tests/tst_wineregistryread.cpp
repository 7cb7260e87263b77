#include "logcapture.h"
#include "platform/wine/registry/wineregistry.h"
#include "platform/wine/registry/wineregquery.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using TestFiles::stringData;

namespace {

// A file read as a run that writes reads it (the whole tree), or as discovery reads it at start
// (only the keys asked for; in small pieces, the boundaries of the buffer fall everywhere).
struct Reader
{
    Reader(const QString &kind, int level)
        : kind(kind)
    {
        query.setScanLevel(WineRegScan::Level(level));
    }

    QString kind;
    WineRegistry tree;
    WineRegQuery query;

    bool isTree() const { return kind == QLatin1String("tree"); }
    // keys: what the query is asked for, each with its sub-keys' values.
    bool load(const QString &path, const QStringList &keys)
    {
        if (isTree())
            return tree.load(path);
        if (kind == QLatin1String("query in small pieces"))
            query.setPieceSize(7);
        for (const QString &key : keys)
            query.ask(key, true);
        return query.load(path);
    }
    bool isMissing() const { return isTree() ? tree.isMissing() : query.isMissing(); }
    bool hasKey(const QString &key) const
    {
        return isTree() ? tree.hasKey(key) : query.hasKey(key);
    }
    QStringList subKeys(const QString &key) const
    {
        return isTree() ? tree.subKeys(key) : query.subKeys(key);
    }
    bool value(const QString &key, const QString &name, WineRegistry::Value *value) const
    {
        return isTree() ? tree.value(key, name, value) : query.value(key, name, value);
    }
};

} // namespace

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

    static constexpr char header[] = "WINE REGISTRY Version 2";
    const QByteArray head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                            "#arch=win64\n";

    // The reader of this run of every test: the tree, or the query at a width of its scan.
    static Reader reader()
    {
        QFETCH_GLOBAL(QString, reader);
        QFETCH_GLOBAL(int, level);
        return Reader(reader, level);
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("level");
        QTest::newRow("tree") << QStringLiteral("tree") << 0;
        for (const WineRegScan::Level level : WineRegScan::levels()) {
            for (const char *kind : {"query", "query in small pieces"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                    QLatin1String(kind), QLatin1String(WineRegScan::name(level)))))
                    << QString::fromLatin1(kind) << int(level);
        }
    }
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

        Reader registry = reader();
        QVERIFY(registry.load(write(head + keys), {key}));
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
        // Never followed: a link may lead to a registry only root may read.
        QTest::newRow("link to /dev/zero")
            << QStringLiteral("device")
            << QStringLiteral("Critical: \"Unable to read registry %1: it is a link\"");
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
        Reader registry = reader();
        QVERIFY(!registry.load(path, {QString()}));
        QVERIFY(!registry.isMissing());
        QCOMPARE(log.lines(), QStringList(line.arg(path)));
        QVERIFY(registry.subKeys(QString()).isEmpty());
        QVERIFY(!registry.tree.save());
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

        Reader reader = this->reader();
        QVERIFY(reader.load(path, {deepest, deepest.left(2 * 20000 - 1)}));
        QVERIFY(reader.hasKey(deepest));
        QCOMPARE(reader.subKeys(deepest.left(2 * 20000 - 1)), QStringList(QStringLiteral("A")));
        WineRegistry::Value value;
        QVERIFY(reader.value(deepest, QStringLiteral("v"), &value));
        QCOMPARE(value.data, stringData(QStringLiteral("deep")));
        if (!reader.isTree())
            return; // the query only reads

        WineRegistry &registry = reader.tree;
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
        Reader registry = reader();
        QVERIFY(registry.load(
            write(head +
                  "[A\\\\B]\n\"v\"=\"1\"\n[C]\n[a\\\\b]\n\"V\"=\"2\"\n[A\\\\B]\n\"w\"=\"3\"\n"),
            {QStringLiteral("A\\B"), QString()}));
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
        Reader registry = reader();
        if (data.isEmpty()) {
            QVERIFY(!registry.load(path, {QStringLiteral("Key")}));
            QCOMPARE(
                log.lines(),
                QStringList(QStringLiteral("Warning: \"Unable to read registry %1: malformed value "
                                           "in line 7\"")
                                .arg(path)));
            return;
        }
        QVERIFY(registry.load(path, {QStringLiteral("Key")}));
        WineRegistry::Value value;
        QVERIFY(registry.value(QStringLiteral("Key"), name, &value));
        QCOMPARE(value.data.toHex(' '), data.toHex(' '));
    }

    // Discovery's keys, answered by the query as the tree answers them: the Photoshop key of
    // each view, its sub-keys and their values, and for a refused file the same log line, with
    // the buffer's boundaries anywhere in the file.
    void queryAnswersAsTheTree_data()
    {
        QTest::addColumn<QByteArray>("text");

        const QByteArray photoshop =
            "[Software\\\\Adobe\\\\Photoshop\\\\90.0] 1\n"
            "\"ApplicationPath\"=\"C:\\\\Program Files\\\\Adobe\\\\CC 2015\\\\\"\n"
            "\"PluginPath\"=str(2):\"C:\\\\Plug-ins\\\\\"\n"
            "\"Blob\"=hex:00,01,02,\\\n  03,04,\\\n  05\n"
            "[Soft\\x0077are\\\\ADOBE\\\\photoshop\\\\80.0\\\\Deeper] 1\n"
            "[Software\\\\Wow6432Node\\\\Adobe\\\\Photoshop\\\\60.0] 1\n"
            "\"applicationpath\"=\"C:\\\\CS6\\\\\"\n"
            "[Software\\\\Classes\\\\Photoshop] 1\n\"ApplicationPath\"=\"elsewhere\"\n"
            "[software\\\\adobe\\\\PHOTOSHOP\\\\90.0] 2\n"
            "\"ApplicationPath\"=\"C:\\\\Later\\\\\"\n"
            "; a comment\n\n"
            "[Software\\\\Adobe\\\\Photoshop\\\\Caf\xc3\xa9] 1\r\n\"PluginPath\"=\"\\x263a\"\r\n";
        QTest::newRow("both views, repeated keys, spellings") << head + photoshop;
        // Filler before the keys, so that their lines meet the buffer's boundaries elsewhere.
        QByteArray filler;
        for (int i = 0; i < 300; ++i)
            filler += "[Software\\\\Classes\\\\K" + QByteArray::number(i) +
                      "] 1\n\"v\"=hex:" + QByteArray(i % 40, 'a').replace("a", "0f,") +
                      "\\\n  00\n";
        QTest::newRow("after filler") << head + filler + photoshop;
        QTest::newRow("no Photoshop") << head + filler;
        // Lines that start as one that led nowhere, but lead to the keys.
        QTest::newRow("a name that an escape completes")
            << head + "[Software\\\\Adob\\\\X]\n[Software\\\\Adob\\x65\\\\Photoshop\\\\9]\n"
                      "\"ApplicationPath\"=\"a\"\n";
        QTest::newRow("a longer name, then the key")
            << head + "[Software\\\\Adobe\\\\Photoshopper]\n[Software\\\\Adobe\\\\Photoshop]\n"
                      "[Software\\\\Adobe\\\\Photoshop\\\\9]\n\"PluginPath\"=\"b\"\n";
        QTest::newRow("continuation at the end") << head + photoshop + "[K]\n\"v\"=hex:00,\\\n";
        QTest::newRow("key line where a continuation should be")
            << head + photoshop + "[K]\n\"v\"=hex:00,\\\n[L]\n";
        QTest::newRow("malformed value after the keys")
            << head + filler + photoshop + "[K]\n\"v\"=junk\n" + filler;
        // A line after blanks ends at its line feed, not at the carriage return before it.
        QTest::newRow("value after a carriage return, then a malformed one")
            << head + "[K]\n\r\"b\"=hex(0):\r\n\"v\"=junk\n" + photoshop;
        QTest::newRow("malformed key") << head + photoshop + "[K\\]\n";
        QTest::newRow("value without key") << QByteArray(header) + "\n\"v\"=\"1\"\n" + photoshop;
        QTest::newRow("unknown architecture")
            << QByteArray(header) + "\n#arch=win128\n" + photoshop;
        QTest::newRow("no line feed at all") << QByteArray(header);
        QTest::newRow("empty") << QByteArray();
        const QDir seeds(QStringLiteral(PELLMARK_REGISTRY_SEEDS));
        for (const QString &seed : seeds.entryList(QDir::Files))
            QTest::newRow(qPrintable(QStringLiteral("seed ") + seed))
                << TestFiles::read(seeds.filePath(seed));
    }
    void queryAnswersAsTheTree()
    {
        QFETCH(QByteArray, text);
        const QString path = write(text);
        const QStringList keys{QStringLiteral("Software\\Adobe\\Photoshop"),
                               QStringLiteral("Software\\Wow6432Node\\Adobe\\Photoshop")};
        const QStringList names{QStringLiteral("ApplicationPath"), QStringLiteral("PluginPath"),
                                QStringLiteral("blob"), QString()};

        LogCapture log;
        WineRegistry tree;
        const bool loaded = tree.load(path);
        const QStringList treeLines = log.lines();
        QFETCH_GLOBAL(int, level);
        for (const qsizetype pieces : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            log.clear();
            WineRegQuery query;
            query.setScanLevel(WineRegScan::Level(level));
            if (pieces > 0)
                query.setPieceSize(pieces);
            for (const QString &key : keys)
                query.ask(key, true);
            QCOMPARE(query.load(path), loaded);
            QCOMPARE(log.lines(), treeLines);
            QCOMPARE(query.architecture(), tree.architecture());
            for (const QString &key : keys) {
                QVERIFY(query.answers(key, true));
                QCOMPARE(query.hasKey(key), tree.hasKey(key));
                QCOMPARE(query.subKeys(key), tree.subKeys(key));
                for (const QString &subKey : tree.subKeys(key)) {
                    const QString below = key + QLatin1Char('\\') + subKey.toUpper();
                    QVERIFY(query.answers(below, false));
                    QCOMPARE(query.hasKey(below), tree.hasKey(below));
                    for (const QString &name : names) {
                        WineRegistry::Value mine;
                        WineRegistry::Value theirs;
                        QCOMPARE(query.value(below, name, &mine), tree.value(below, name, &theirs));
                        QCOMPARE(mine.type, theirs.type);
                        QCOMPARE(mine.data, theirs.data);
                    }
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestWineRegistryRead)
#include "tst_wineregistryread.moc"
