#include "system/runlock.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

// One run at a time: a second holder is kept out while the first holds, and a lock file that
// someone else planted is refused.
class TestRunLock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir temp;
    QString path(const QString &relative) const { return QDir(temp.path()).filePath(relative); }
    QString lockFile() const { return path(QStringLiteral("prefix/.pellmark.lock")); }
    // The machine's folder the lock guards (the Wine build keeps its lock file there; Windows
    // ignores it).
    SafeFolder scope() const { return SafeFolder::open(path(QStringLiteral("prefix"))); }
    // The file in it on POSIX; on Windows a name of this test process's own.
    static QString lockName()
    {
#ifdef Q_OS_WIN
        return QStringLiteral("Local\\pellmark-tst-runlock-%1").arg(QCoreApplication::applicationPid());
#else
        return QStringLiteral(".pellmark.lock");
#endif
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        QVERIFY(QDir().mkpath(path(QStringLiteral("prefix"))));
    }
    void cleanup()
    {
        QFile::remove(lockFile());
        QDir(lockFile()).removeRecursively();
    }

    void secondHolderWaitsForTheFirst()
    {
        QString error;
        {
            RunLock first(scope(), lockName());
            QVERIFY2(first.tryAcquire(&error), qPrintable(error));
            QVERIFY(first.isHeld());
            QVERIFY(first.tryAcquire(&error)); // held already

            RunLock second(scope(), lockName());
            QVERIFY(!second.tryAcquire(&error));
            QVERIFY2(error.isEmpty(), qPrintable(error)); // busy, not broken
            QVERIFY(!second.isHeld());
            QVERIFY(first.isHeld());

            first.release();
            QVERIFY(!first.isHeld());
            QVERIFY2(second.tryAcquire(&error), qPrintable(error));
            QVERIFY(!first.tryAcquire(&error));
            QVERIFY(error.isEmpty());
        } // destroyed: released
        RunLock third(scope(), lockName());
        QVERIFY2(third.tryAcquire(&error), qPrintable(error));
#ifndef Q_OS_WIN
        third.release();
        QVERIFY(QFileInfo(lockFile()).isFile()); // never removed
#endif
    }

#ifndef Q_OS_WIN
    void refusesWhatIsNoLockFile_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("link to a file") << "link to a file";
        QTest::newRow("link to nothing") << "link to nothing";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("folder") << "folder";
        QTest::newRow("second name") << "second name";
    }
    void refusesWhatIsNoLockFile()
    {
        QFETCH(QString, what);
        const QString target = path(QStringLiteral("target"));
        QFile::remove(target);
        const QByteArray lock = QFile::encodeName(lockFile());
        if (what == QLatin1String("link to a file")) {
            QVERIFY(TestFiles::write(target, "precious"));
            QVERIFY(::symlink(QFile::encodeName(target).constData(), lock.constData()) == 0);
        } else if (what == QLatin1String("link to nothing")) {
            QVERIFY(::symlink(QFile::encodeName(target).constData(), lock.constData()) == 0);
        } else if (what == QLatin1String("pipe")) {
            QVERIFY(::mkfifo(lock.constData(), 0644) == 0);
        } else if (what == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(lockFile()));
        } else {
            QVERIFY(TestFiles::write(target, "precious"));
            QVERIFY(::link(QFile::encodeName(target).constData(), lock.constData()) == 0);
        }

        RunLock runLock(scope(), lockName());
        QString error;
        QVERIFY(!runLock.tryAcquire(&error));
        QVERIFY(!runLock.isHeld());
        QVERIFY2(error.contains(lockFile()), qPrintable(error));
        if (what == QLatin1String("link to nothing"))
            QVERIFY(!QFileInfo::exists(target));
        else if (what != QLatin1String("pipe") && what != QLatin1String("folder"))
            QCOMPARE(TestFiles::read(target), QByteArray("precious"));
        QFile::remove(target);
    }

    void refusesAnotherUsersLockFile()
    {
        if (::geteuid() != 0)
            QSKIP("Only root can give the lock file to another user");
        QVERIFY(TestFiles::write(lockFile(), QByteArray()));
        QVERIFY(::chown(QFile::encodeName(lockFile()).constData(), 4321, 4321) == 0);
        RunLock lock(scope(), lockName());
        QString error;
        QVERIFY(!lock.tryAcquire(&error));
        QVERIFY2(error.contains(QStringLiteral("another user")), qPrintable(error));
    }

    void missingPrefixIsAnError()
    {
        RunLock lock(SafeFolder::open(path(QStringLiteral("no prefix"))), lockName());
        QString error;
        QVERIFY(!lock.tryAcquire(&error));
        QVERIFY(!error.isEmpty());
    }
#endif
};

QTEST_GUILESS_MAIN(TestRunLock)
#include "tst_runlock.moc"
