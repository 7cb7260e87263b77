#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QString appName = QStringLiteral("com.corvanelabs.pellmark");
const QString extensionsBelow =
    QStringLiteral("/drive_c/users/%1/AppData/Roaming/Adobe/CEP/extensions");
const QString listBelow = QStringLiteral("/drive_c/ProgramData/com.corvanelabs.pellmark/files.txt");

// One traced call of the run: which, by which thread, and the how-manieth of that call in that
// thread (how strace counts the calls it fails).
struct Call
{
    QString name;
    QString text;
    int pid = 0;
    int ordinal = 0;
};

// The files below folder, by their path there, with what they hold.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(file.mid(folder.size()), TestFiles::read(file));
    }
    return files;
}

bool copyTree(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

} // namespace

// An install over an existing one that fails at any step before its new folder is in place
// (a write of a staged file, the verification, the swap itself) leaves the old installation
// exactly as it was, listed as it was, with nothing of the staging left, and fails the run.
// The real run of the fixture tool meets each fault through strace, which fails that one call.
class TestSwapFaults : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    QString strace;
    QString user;
    QList<Call> calls; // of an install over the template that succeeds

    // Every run acts on a copy of the template in one place: a list names files where they were
    // written.
    QString templatePath() const { return work.filePath(QStringLiteral("template")); }
    QString prefixPath() const { return work.filePath(QStringLiteral("prefix")); }
    QString extensions(const QString &prefix) const { return prefix + extensionsBelow.arg(user); }

    bool fixture(const QStringList &arguments, const QStringList &tracing = {})
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // LeakSanitizer cannot work under ptrace, and would fail a traced run of a sanitized build.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":detect_leaks=0"));
        process.setProcessEnvironment(environment);
        if (tracing.isEmpty())
            process.start(QStringLiteral(PELLMARK_FIXTURE_TOOL), arguments);
        else
            process.start(strace,
                          tracing + QStringList{QStringLiteral(PELLMARK_FIXTURE_TOOL)} + arguments);
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // The calls whose text matches pattern, in the order the run made them, up to the swap:
    // after it the old folder has the staging folder's name.
    QList<Call> matching(const QString &name, const QString &pattern) const
    {
        const QRegularExpression expression(pattern);
        QList<Call> found;
        for (const Call &call : calls) {
            if (call.name == name && expression.match(call.text).hasMatch())
                found.append(call);
            if (call.name == QLatin1String("renameat2") &&
                call.text.contains(QLatin1String("RENAME_EXCHANGE")))
                break;
        }
        return found;
    }

    // The same for the calls after the swap.
    QList<Call> matchingAfterSwap(const QString &name, const QString &pattern) const
    {
        const QRegularExpression expression(pattern);
        QList<Call> found;
        bool swapped = false;
        for (const Call &call : calls) {
            if (swapped && call.name == name && expression.match(call.text).hasMatch())
                found.append(call);
            if (call.name == QLatin1String("renameat2") &&
                call.text.contains(QLatin1String("RENAME_EXCHANGE")))
                swapped = true;
        }
        return found;
    }

    // The install run of the fixture tool with that call failing once; whether it succeeded.
    bool installFailing(const QString &call, const QString &error, const QString &when)
    {
        return fixture({QStringLiteral("install"), prefixPath()},
                       {"-f", "-qq", "-o", "/dev/null", "-e",
                        QStringLiteral("inject=%1:error=%2:when=%3").arg(call, error, when)});
    }

private slots:
    void initTestCase()
    {
        strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        QVERIFY2(!strace.isEmpty(), "strace is not installed");
        QVERIFY(work.isValid());
        const QString prefix = prefixPath();
        QVERIFY(fixture({QStringLiteral("make"), prefix, QStringLiteral("--photoshop"),
                         QStringLiteral("64:90.0:C:\\Program Files\\Adobe\\Adobe Photoshop CC "
                                        "2015:16.0:64"),
                         QStringLiteral("--photoshop"),
                         QStringLiteral("32:80.0:C:\\Program Files (x86)\\Adobe\\Adobe Photoshop "
                                        "CC 2014:15.0:32")}));
        QVERIFY(fixture({QStringLiteral("install"), prefix}));
        const QStringList users = QDir(prefix + QStringLiteral("/drive_c/users"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : users) {
            if (QFileInfo::exists(prefix + extensionsBelow.arg(name) + '/' + appName))
                user = name;
        }
        QVERIFY(!user.isEmpty());
        QVERIFY(copyTree(prefix, templatePath()));

        // Where the calls of an install over it fall, with the folders they act in.
        const QString trace = work.filePath(QStringLiteral("trace"));
        QVERIFY(fixture(
            {QStringLiteral("install"), prefix},
            {"-f", "-qq", "-y", "-o", trace, "-e", "trace=write,openat,renameat2,unlinkat"}));
        QMap<QPair<int, QString>, int> counts;
        static const QRegularExpression line(QStringLiteral("^(\\d+) +(\\w+)\\((.*)$"));
        const QList<QByteArray> lines = TestFiles::read(trace).split('\n');
        for (const QByteArray &text : lines) {
            const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
            if (!match.hasMatch())
                continue;
            Call call;
            call.pid = match.captured(1).toInt();
            call.name = match.captured(2);
            call.text = match.captured(3);
            call.ordinal = ++counts[qMakePair(call.pid, call.name)];
            calls.append(call);
        }
        QVERIFY(
            !matching(QStringLiteral("renameat2"), QStringLiteral("RENAME_EXCHANGE")).isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pattern"); // which of its calls, by what strace shows
        QTest::addColumn<int>("which");       // among those: 0 the first, -1 the last, 1 half-way
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("times"); // how many calls from there on fail

        // A sample of the writes: the first, one half-way, the last.
        const QString staged = QStringLiteral("^\\d+<[^>]*/com\\.corvanelabs\\.pellmark\\.new-");
        QTest::newRow("the first write") << "write" << staged << 0 << "ENOSPC" << 1;
        QTest::newRow("a write half-way") << "write" << staged << 1 << "ENOSPC" << 1;
        QTest::newRow("the last write") << "write" << staged << -1 << "EIO" << 1;
        // A staged file that cannot be read back.
        QTest::newRow("the verification")
            << "openat"
            << QStringLiteral("^\\d+<[^>]*\\.new-[^>]*>, \"[^\"]+\", O_RDONLY(?!.*O_DIRECTORY)")
            << -1 << "EIO" << 1;
        QTest::newRow("the swap") << "renameat2" << QStringLiteral("RENAME_EXCHANGE") << 0 << "EIO"
                                  << 1;
        // Where the system cannot swap in one step, the old folder is put aside first; each
        // try refused.
        QTest::newRow("the old folder put aside")
            << "renameat2" << QStringLiteral("RENAME_EXCHANGE") << 0 << "EINVAL" << 11;
    }

    void failures()
    {
        QFETCH(QString, call);
        QFETCH(QString, pattern);
        QFETCH(int, which);
        QFETCH(QString, error);
        QFETCH(int, times);

        const QList<Call> found = matching(call, pattern);
        QVERIFY2(!found.isEmpty(), qPrintable(pattern));
        const Call &target = which == 0    ? found.first()
                             : which == -1 ? found.last()
                                           : found.at(found.size() / 2);
        const QString prefix = prefixPath();
        QVERIFY(copyTree(templatePath(), prefix));
        const QString when =
            times == 1
                ? QString::number(target.ordinal)
                : QStringLiteral("%1..%2").arg(target.ordinal).arg(target.ordinal + times - 1);
        QVERIFY2(!installFailing(call, error, when), "the run did not fail");

        // The old installation as it was, byte for byte, listed as it was; nothing else.
        const QString app = QLatin1Char('/') + appName;
        const QMap<QString, QByteArray> before = filesIn(extensions(templatePath()) + app);
        QVERIFY(!before.isEmpty());
        QCOMPARE(filesIn(extensions(prefix) + app), before);
        QCOMPARE(QDir(extensions(prefix)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{appName});
        const auto entries = [](const QString &list) {
            const QList<QByteArray> lines = TestFiles::read(list).split('\n');
            return QSet<QByteArray>(lines.cbegin(), lines.cend());
        };
        QCOMPARE(entries(prefix + listBelow), entries(templatePath() + listBelow));

        // And a next run installs.
        QVERIFY(fixture({QStringLiteral("install"), prefix}));
        QCOMPARE(filesIn(extensions(prefix) + app), before);
        QCOMPARE(QDir(extensions(prefix)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{appName});
    }

    // Once the new folder is in place, a failure to remove the old one (part of it gone) keeps
    // the new one and the run's success; what stays of the old one stays listed, and the next
    // run removes it.
    void oldFolderRemoval_data()
    {
        QTest::addColumn<QString>("pattern"); // the unlinkat that fails, by what strace shows
        QTest::addColumn<int>("which");       // among those: -1 the last, 1 half-way
        QTest::addColumn<QString>("error");

        // A file half-way through the old folder, which now has the staging folder's name.
        QTest::newRow("a file of the old folder")
            << QStringLiteral(
                   "^\\d+<[^>]*/com\\.corvanelabs\\.pellmark\\.[^/>]+(/[^>]*)?>, \"[^\"]+\", 0\\)")
            << 1 << "EACCES";
        // The emptied folder itself.
        QTest::newRow("the old folder itself")
            << QStringLiteral(
                   "/extensions>, \"com\\.corvanelabs\\.pellmark\\.[^\"]+\", AT_REMOVEDIR")
            << -1 << "EBUSY";
    }

    void oldFolderRemoval()
    {
        QFETCH(QString, pattern);
        QFETCH(int, which);
        QFETCH(QString, error);

        const QList<Call> found = matchingAfterSwap(QStringLiteral("unlinkat"), pattern);
        QVERIFY2(!found.isEmpty(), qPrintable(pattern));
        const Call &target = which == -1 ? found.last() : found.at(found.size() / 2);
        const QString prefix = prefixPath();
        QVERIFY(copyTree(templatePath(), prefix));
        QVERIFY2(installFailing(QStringLiteral("unlinkat"), error, QString::number(target.ordinal)),
                 "the run failed");

        // The new folder whole (the same payload as the old one), what stays of the old one
        // beside it and named in the list.
        const QString app = QLatin1Char('/') + appName;
        const QMap<QString, QByteArray> before = filesIn(extensions(templatePath()) + app);
        QCOMPARE(filesIn(extensions(prefix) + app), before);
        const QStringList left =
            QDir(extensions(prefix)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(left.size(), 2);
        QCOMPARE(left.first(), appName);
        const QList<QByteArray> lines = TestFiles::read(prefix + listBelow).split('\n');
        QVERIFY2(lines.contains("swap-folder:" + QFile::encodeName(extensions(prefix)) + '/' +
                                left.last().toUtf8()),
                 qPrintable(left.last()));

        // The next run removes it.
        QVERIFY(fixture({QStringLiteral("install"), prefix}));
        QCOMPARE(filesIn(extensions(prefix) + app), before);
        QCOMPARE(QDir(extensions(prefix)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{appName});
        QVERIFY(!TestFiles::read(prefix + listBelow).contains("swap-folder:"));
    }
};

QTEST_GUILESS_MAIN(TestSwapFaults)

#include "tst_swapfaults.moc"
