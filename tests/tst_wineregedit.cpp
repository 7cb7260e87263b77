/*
 * Checks that WineRegEdit, which applies one key's edits to system.reg while copying it through a
 * SafeFolder, leaves exactly the bytes that WineRegistry leaves after load, the same edits and
 * save, both given the same stamp. For each input, editsFor lists edits of every key that allKeys
 * finds plus a few extra keys; each edit is run through viaTree and then viaStream, and each run
 * first rewrites the one system.reg in dir from the input. Piece size and scan level change from
 * round to round, so boundaries fall at different places. The other tests require unreadable files
 * to be refused with the tree's own log lines and left untouched, and a written file to keep its
 * mode with no leftover files beside it.
 */
#include "fixtureprefix.h"
#include "install/datafolder.h"
#include "logcapture.h"
#include "photoshop/basephotoshoputil.h"
#include "platform/wine/registry/wineregedit.h"
#include "platform/wine/registry/wineregistry.h"
#include "platform/wine/wineprefix.h"
#include "system/safefolder.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <sys/stat.h>

namespace {

// One edit of one key, as a run makes it: values set one after the other, or the key removed.
struct Edit
{
    QString key;
    // When set, viaTree only calls removeKey, while viaStream calls removeKey and then still
    // applies any values listed.
    bool remove = false;
    QList<QPair<QString, QVariant>> values; // a QString is a REG_SZ, a uint a REG_DWORD

    // Builds the label used in failure messages, for example "set [A] V,zz,A,v,a,@" for a set edit
    // of key A, or "remove [A]".
    QString describe() const
    {
        QStringList names;
        for (const auto &value : values)
            names.append(value.first);
        return remove ? QStringLiteral("remove [%1]").arg(key)
                      : QStringLiteral("set [%1] %2").arg(key, names.join(QLatin1Char(',')));
    }
};

// Both writers get this one stamp, so the modification time each writes for a changed key is the
// same and the outputs can be compared byte for byte.
const WineRegFormat::Stamp stamp{"1800000000", "#time=1dc0a1b2c3d4e5f"};

// Every key of the tree, depth first, as subKeys() spells them.
QStringList allKeys(const WineRegistry &registry)
{
    // Depth first without recursion: pending is a stack popped from its end, and each list is
    // reversed before it is pushed so subKeys() order survives. For a root with A and B, where A
    // has X and Y, the order is A, A\X, A\Y, B.
    QStringList keys;
    QStringList pending = registry.subKeys(QString());
    std::reverse(pending.begin(), pending.end());
    while (!pending.isEmpty()) {
        const QString key = pending.takeLast();
        keys.append(key);
        QStringList children = registry.subKeys(key);
        std::reverse(children.begin(), children.end());
        // Children are pushed as full paths, because subKeys() takes a full path but returns only
        // the last names.
        for (const QString &child : std::as_const(children))
            pending.append(key + QLatin1Char('\\') + child);
    }
    return keys;
}

// The names of the values of the key's lines, roughly: enough to pick one to replace.
QStringList valueNames(const WineRegistry &registry, const QString &key)
{
    QStringList names;
    // Only these six candidate names are probed, the empty one being the default value. A key
    // whose values all have other names gives an empty list, and editsFor then falls back to
    // "Mid".
    for (const QString &name :
         {QStringLiteral("v"), QStringLiteral("ApplicationPath"), QStringLiteral("PluginPath"),
          QStringLiteral("Number"), QStringLiteral("Quote\"d"), QString()}) {
        WineRegistry::Value value;
        if (registry.value(key, name, &value))
            names.append(name);
    }
    return names;
}

} // namespace

// Editing a key of a registry file while it is copied gives the bytes the tree writes after the
// same edits, with the same modification time.
class TestWineRegEdit : public QObject
{
    Q_OBJECT

private:
    // In memory where it can: every edit here ends in a flush, which tests nothing of it.
    QTemporaryDir dir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                          ? QStringLiteral("/dev/shm/tst_wineregedit-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/tst_wineregedit-XXXXXX")};

    QString write(const QByteArray &content)
    {
        // Every call overwrites the same file, so each run starts from the unedited input; an
        // empty path comes back if the write fails.
        const QString path = dir.filePath(QStringLiteral("system.reg"));
        return TestFiles::write(path, content) ? path : QString();
    }

    // The file the tree writes, or the input when it writes nothing (nothing to remove).
    QByteArray viaTree(const QByteArray &input, const Edit &edit, bool *written)
    {
        const QString path = write(input);
        WineRegistry tree;
        // On a refused load, the marker text is returned in place of file bytes, so it shows up in
        // the failure message next to the streamed result.
        if (!tree.load(path))
            return "(tree refused)";
        tree.setStamp(stamp);
        // removeKey's result tells whether anything changed; for an absent key nothing is saved
        // and the input comes back unchanged.
        if (edit.remove) {
            *written = tree.removeKey(edit.key);
        } else {
            *written = true;
            for (const auto &value : edit.values) {
                // The QVariant's type picks the value type: a uint becomes a DWORD and anything
                // else goes through toString(), so a null QString is set as an empty string.
                if (value.second.userType() == QMetaType::UInt)
                    tree.setDword(edit.key, value.first, value.second.toUInt());
                else
                    tree.setString(edit.key, value.first, value.second.toString());
            }
        }
        // Saved only when something changed, which matches the stream's NoKey result leaving the
        // file alone.
        if (*written && !tree.save())
            return "(tree did not save)";
        return TestFiles::read(path);
    }

    QByteArray viaStream(const QByteArray &input, const Edit &edit, qsizetype pieces,
                         WineRegScan::Level level, WineRegEdit::Result *result)
    {
        // The input is written again because the previous viaTree call may already have saved its
        // edit into the same file.
        write(input);
        WineRegEdit stream(edit.key);
        stream.setStamp(stamp);
        stream.setScanLevel(level);
        // A piece size of 0 keeps the stream's default, so the default buffer size is tested as
        // well.
        if (pieces > 0)
            stream.setPieceSize(pieces);
        // Removal is queued before the values, the same order that describe() and the tree path
        // assume.
        if (edit.remove)
            stream.removeKey();
        for (const auto &value : edit.values) {
            if (value.second.userType() == QMetaType::UInt)
                stream.setDword(value.first, value.second.toUInt());
            else
                stream.setString(value.first, value.second.toString());
        }
        *result = stream.apply(SafeFolder::open(dir.path()), QStringLiteral("system.reg"));
        return TestFiles::read(dir.filePath(QStringLiteral("system.reg")));
    }

    // Edits of every key of the file, of keys below them and of keys it does not have: values
    // that replace a line, go first, last or between, repeat a name in other letter case.
    QList<Edit> editsFor(const QByteArray &input)
    {
        WineRegistry tree;
        // An empty list means the tree refused the input; writesWhatTheTreeWrites then fails on
        // its non-empty check.
        if (!tree.load(write(input)))
            return {};
        QStringList keys = allKeys(tree);
        // Extra keys beyond the file's own: the root, a key most inputs lack, and one spelled with
        // leading, doubled and trailing backslashes.
        keys += QStringList{QString(),
                            QStringLiteral("Software\\Wow6432Node\\Microsoft\\Windows\\"
                                           "CurrentVersion\\Uninstall\\Pellmark"),
                            QStringLiteral("\\\\NEW\\\\key\\")};
        QList<Edit> edits;
        for (const QString &key : std::as_const(keys)) {
            const QStringList existing = valueNames(tree, key);
            // "Mid" stands for a name between the others when the key has none that valueNames can
            // see.
            const QString replaced = existing.isEmpty() ? QStringLiteral("Mid") : existing.first();
            Edit set;
            set.key = key;
            // The first value replaces an existing one under an upper-case spelling, "zz" goes
            // last, "A" and later "a" repeat one name in two cases, the replaced name is set again
            // as a DWORD, and "@" gets a null string.
            set.values = {{replaced.toUpper(), QStringLiteral("x\"y\\z")},
                          {QStringLiteral("zz"), 7u},
                          {QStringLiteral("A"), QStringLiteral("caf\u00e9\n")},
                          {replaced, 1u},
                          {QStringLiteral("a"), QStringLiteral("again")},
                          {QStringLiteral("@"), QString()}};
            edits.append(set);
            Edit below;
            // Sets the default value two levels below, where the intermediate keys may not exist
            // yet.
            below.key = key + QStringLiteral("\\Sub\\Deeper");
            below.values = {{QString(), QStringLiteral("default")}};
            edits.append(below);
            // Every key is also removed, including the absent and oddly spelled ones, where both
            // writers should report that nothing was written.
            Edit remove;
            remove.key = key;
            remove.remove = true;
            edits.append(remove);
        }
        return edits;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void writesWhatTheTreeWrites_data()
    {
        QTest::addColumn<QByteArray>("input");

        const QByteArray head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                                "#arch=win64\n";
        QTest::newRow("as Wine writes it")
            << head +
                   "\n[Software\\\\Adobe\\\\Photoshop\\\\70.0] 1700000000\n#time=1d9f1c2a3b4c5d6\n"
                   "\"ApplicationPath\"=\"C:\\\\Adobe\\\\\"\n\"PluginPath\"=\"C:\\\\Plug-ins\"\n"
                   "\n[Software\\\\Classes\\\\CLSID] 1700000001\n#time=1d9f1c2a3b4c5d7\n"
                   "#class=\"x\"\n"
                   "\n[Software\\\\Wow6432Node\\\\Classes] 1700000002\n#time=1d9f1c2a3b4c5d8\n"
                   "#link\n\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,\\\n  00,5c,00\n"
                   "\n[System\\\\Select] 1700000003\n#time=1d9f1c2a3b4c5d9\n"
                   "\"Current\"=dword:00000001\n";
        // Ends inside a wrapped hex value with no line feed after it.
        QTest::newRow("no final line feed")
            << head + "\n[A] 1\n\"v\"=\"1\"\n\n[A\\\\B] 2\n\"v\"=hex:00,\\\n  01";
        QTest::newRow("key line last, without line feed") << head + "\n[A] 1\n\n[B] 2";
        QTest::newRow("header alone, without line feed") << QByteArray("WINE REGISTRY Version 2");
        QTest::newRow("windows line ends")
            << QByteArray(head +
                          "\n[A] 1\n#time=1\n\"v\"=\"1\"\n\"x\"=\"2\"\n\n[B] 2\n\"v\"=\"1\"\n")
                   .replace("\n", "\r\n");
        // Unsorted, repeated, implied and oddly spelled keys; values before the time line,
        // comments and blank lines among the values, repeated and unsorted names.
        QTest::newRow("odd shapes")
            << head + "\n[B\\\\x] 1\n\"v\"=\"1\"\n\n[a] 1\n;c\n#class=\"k\"\n\"v\"=\"1\"\n"
                      "\n\"V\"=\"2\"\n\"b\"=\"3\"\n#time=5\n\n[Z\\\\Y\\\\X] 1\n"
                      "\n[A] 2\n  \"q\"=\"1\"\n\"c\"=\"2\"\n\n[\\\\b\\\\\\\\X\\\\] 3\n#time=7\n"
                      "\n[b\\x005cx\\\\Sub] 4\n\n[Soft\\x0077are] 5\n@=\"d\"\n\n[] 6\n"
                      "\n[Caf\xc3\xa9\\\\K\\]x] 7\n\"\\x263a\"=\"s\"\n";
        QTest::newRow("parent only implied")
            << head + "\n[Software\\\\Uninstall\\\\{A}] 1\n\"v\"=\"1\"\n\n[Software\\\\Z] 1\n";
        QTest::newRow("parent with other sub-keys")
            << head + "\n[Software\\\\Uninstall\\\\{A}] 1\n\n[Software\\\\Uninstall\\\\{B}] 1\n";
        QTest::newRow("parent with a line of its own")
            << head + "\n[Software\\\\Uninstall] 1\n\n[Software\\\\Uninstall\\\\{A}] 1\n";

        // Every file in the seed directory named at build time becomes a row of its own.
        const QDir seeds(QStringLiteral(PELLMARK_REGISTRY_SEEDS));
        for (const QString &seed : seeds.entryList(QDir::Files))
            QTest::newRow(qPrintable(QStringLiteral("seed ") + seed))
                << TestFiles::read(seeds.filePath(seed));

        // Registries that FixturePrefix writes, under both settings of its constructor flag, after
        // adding the entries listed here.
        FixturePrefix prefix(false);
        prefix.addPhotoshop(BasePhotoshopUtil::View32Key, QStringLiteral("60.0"),
                            QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CS6"), 13, 0,
                            false);
        FixturePrefix wide(true);
        wide.addPhotoshop(BasePhotoshopUtil::View64Key, QStringLiteral("90.0"),
                          QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop CC 2015"), 16,
                          0, true);
        wide.addPhotoshop(BasePhotoshopUtil::View32Key, QStringLiteral("80.0"),
                          QStringLiteral("C:\\Program Files (x86)\\Adobe\\Adobe Photoshop CC 2014"),
                          15, 0, false);
        QTest::newRow("fixture prefix, 32-bit")
            << TestFiles::read(prefix.path() + QStringLiteral("/system.reg"));
        QTest::newRow("fixture prefix, 64-bit")
            << TestFiles::read(wide.path() + QStringLiteral("/system.reg"));
    }
    void writesWhatTheTreeWrites()
    {
        QFETCH(QByteArray, input);
        QList<Edit> edits = editsFor(input);
        // An empty list would let the loop pass without comparing anything.
        QVERIFY(!edits.isEmpty());
        // The uninstall entry as a run writes it, in the 32-bit view of a 64-bit prefix.
        Edit entry;
        entry.key = QStringLiteral("Software\\Wow6432Node\\") + DataFolder::uninstallKey();
        for (const DataFolder::EntryValue &value :
             DataFolder::uninstallEntry(QStringLiteral("C:\\ProgramData\\Pellmark\\uninstall.exe"),
                                        QStringLiteral("C:\\users\\u\\AppData"), 123456))
            entry.values.append({value.name, value.value});
        edits.append(entry);

        // Buffers of one byte, a few bytes and a line or so put the pieces' boundaries anywhere;
        // every width of the scan the build targets takes its turn.
        const qsizetype pieces[] = {0, 1, 7, 61};
        const QList<WineRegScan::Level> levels = WineRegScan::levels();
        // Round r uses pieces[r % 4] and level (r / 4) % levels.size(): rounds 0 to 3 run the
        // first level with pieces 0, 1, 7 and 61, and rounds 4 to 7 the next level. Each edit gets
        // one combination, not all of them.
        int round = 0;
        for (const Edit &edit : std::as_const(edits)) {
            bool written = false;
            const QByteArray expected = viaTree(input, edit, &written);
            WineRegEdit::Result result = WineRegEdit::Result::Unreadable;
            const QByteArray streamed =
                viaStream(input, edit, pieces[round % std::size(pieces)],
                          levels.at(round / int(std::size(pieces)) % levels.size()), &result);
            ++round;
            // Written is expected exactly when the tree changed something; in every other case,
            // including removal of an absent key, NoKey is expected.
            QCOMPARE(int(result),
                     int(written ? WineRegEdit::Result::Written : WineRegEdit::Result::NoKey));
            // QFAIL with both texts, not QCOMPARE, so that the whole of each file is shown when
            // they differ.
            if (streamed != expected)
                QFAIL(qPrintable(QStringLiteral("%1:\n%2\n--- the tree wrote:\n%3")
                                     .arg(edit.describe(), QString::fromUtf8(streamed),
                                          QString::fromUtf8(expected))));
        }
        // After every round only system.reg is left in the folder, so the stream leaves no working
        // file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"system.reg"});
    }

    // A file the tree refuses is refused with the same log lines, and stays as it was.
    void refusesWhatTheTreeRefuses_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray head = "WINE REGISTRY Version 2\n#arch=win64\n";
        QTest::newRow("not a registry") << QByteArray("[Software]\n\"a\"=\"b\"\n");
        QTest::newRow("key line cut") << head + "\n[Software\\\\Adobe\\\\Phot";
        QTest::newRow("malformed value in the key")
            << head + "\n[K] 1\n\"a\"=\"1\"\n\"b\"=hex:123\n";
        QTest::newRow("hex continued at the end") << head + "\n[K] 1\n\"H\"=hex:01,\\\n";
        QTest::newRow("unknown architecture") << QByteArray("WINE REGISTRY Version 2\n#arch=x\n");
        QTest::newRow("missing") << QByteArray();
    }
    void refusesWhatTheTreeRefuses()
    {
        QFETCH(QByteArray, text);
        const QString path = dir.filePath(QStringLiteral("system.reg"));
        // The "missing" row needs no file at all, not an empty one.
        QFile::remove(path);
        if (!text.isEmpty())
            QVERIFY(TestFiles::write(path, text));
        // The capture starts before the tree's load, so treeLines holds exactly the warnings of
        // the refused load.
        LogCapture log;
        WineRegistry tree;
        QVERIFY(!tree.load(path));
        const QStringList treeLines = log.lines();
        // A removal and a set are both checked against the same refusal.
        for (const bool remove : {false, true}) {
            log.clear();
            WineRegEdit edit(QStringLiteral("K"));
            if (remove)
                edit.removeKey();
            else
                edit.setString(QStringLiteral("a"), QStringLiteral("b"));
            QCOMPARE(edit.apply(SafeFolder::open(dir.path()), QStringLiteral("system.reg")),
                     WineRegEdit::Result::Unreadable);
            // The stream must log the very lines the tree logged for the same file.
            QCOMPARE(log.lines(), treeLines);
            // isMissing is expected only when no file exists, not for files that exist but are
            // malformed.
            QCOMPARE(edit.isMissing(), text.isEmpty());
            QCOMPARE(TestFiles::read(path), text);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                     text.isEmpty() ? QStringList() : QStringList{"system.reg"});
        }
    }

    // Wine must go on writing its registry: the new file has the old one's mode, and nothing of
    // the edit is left beside it.
    void keepsTheFilesMode()
    {
        // The file has no #arch line; the tree's tests show that such a file still loads.
        const QString path = write("WINE REGISTRY Version 2\n\n[K] 1\n\"a\"=\"1\"\n");
        // 0640 differs from the usual default mode, so a copy made with default permissions would
        // fail the check below.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        // New sub-key under an existing key, so a new block has to be added.
        WineRegEdit edit(QStringLiteral("K\\New"));
        edit.setDword(QStringLiteral("n"), 1);
        QCOMPARE(edit.apply(SafeFolder::open(dir.path()), QStringLiteral("system.reg")),
                 WineRegEdit::Result::Written);
        struct stat status = {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
        // The mask keeps the permission bits together with the set-id and sticky bits.
        QCOMPARE(int(status.st_mode & 07777), 0640);
        WineRegistry tree;
        WineRegistry::Value value;
        QVERIFY(tree.load(path));
        // Looked up in other letter case, which also checks that the reread file is valid.
        QVERIFY(tree.value(QStringLiteral("k\\new"), QStringLiteral("N"), &value));
        // A DWORD of 1 is stored as four little-endian bytes.
        QCOMPARE(value.data, QByteArray("\x01\0\0\0", 4));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"system.reg"});
    }
};

QTEST_GUILESS_MAIN(TestWineRegEdit)
#include "tst_wineregedit.moc"
