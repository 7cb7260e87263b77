#include "logcapture.h"
#include "mountnamespace.h"
#include "system/safefolder.h"
#include "testfiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <winioctl.h>

#include <cstring>
#else
#include "platform/wine/registry/wineregedit.h"
#include "platform/wine/registry/wineregistry.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

// The folder operations of the elevated installer: what they remove, write and read, and what
// they refuse, whatever stands at a name.
class TestSafeFolder : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<QTemporaryDir> temp;
    QString path(const QString &relative) const { return QDir(temp->path()).filePath(relative); }
    SafeFolder folder() const { return SafeFolder::open(temp->path()); }

    // What stands at "entry": a file, a folder, or (Linux) a link to the outside file or folder.
    bool plant(const QString &what)
    {
        if (what == QLatin1String("file"))
            return TestFiles::write(path("entry"), "mine");
        if (what == QLatin1String("folder"))
            return TestFiles::write(path("entry/inside.txt"), "kept");
        if (what == QLatin1String("link to a file"))
            return QFile::link(path("outside/victim.txt"), path("entry"));
        if (what == QLatin1String("link to a folder"))
            return QFile::link(path("outside"), path("entry"));
        return what == QLatin1String("nothing");
    }
    static bool linksNeeded(const QString &what) { return what.startsWith(QLatin1String("link")); }

    // A link at "link" to the folder "target": a symbolic link, or on Windows a junction when
    // the symbolic link cannot be made.
    static bool linkFolder(const QString &target, const QString &link)
    {
#ifdef Q_OS_WIN
        const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
        const std::wstring at = QDir::toNativeSeparators(link).toStdWString();
        const auto isLink = [&at] {
            const DWORD attributes = GetFileAttributesW(at.c_str());
            return attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        };
        // Wine 8 answers success without making anything: what stands there decides.
        constexpr DWORD unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
        if (CreateSymbolicLinkW(at.c_str(), to.c_str(),
                                SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged) &&
            isLink())
            return true;
        if (!CreateDirectoryW(at.c_str(), nullptr))
            return false;
        struct
        {
            DWORD tag;
            WORD dataLength;
            WORD reserved;
            WORD substituteOffset;
            WORD substituteLength;
            WORD printOffset;
            WORD printLength;
            wchar_t names[MAX_PATH * 2];
        } junction = {};
        const std::wstring substitute = L"\\??\\" + to;
        if (substitute.size() >= MAX_PATH)
            return false;
        junction.tag = IO_REPARSE_TAG_MOUNT_POINT;
        junction.substituteLength = WORD(substitute.size() * sizeof(wchar_t));
        junction.printOffset = WORD(junction.substituteLength + sizeof(wchar_t));
        junction.dataLength = WORD(4 * sizeof(WORD) + junction.printOffset + sizeof(wchar_t));
        std::memcpy(junction.names, substitute.c_str(), junction.substituteLength);
        const HANDLE handle =
            CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        DWORD returned = 0;
        const bool made =
            handle != INVALID_HANDLE_VALUE &&
            DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &junction,
                            DWORD(8 + junction.dataLength), nullptr, 0, &returned, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (!made || !isLink()) {
            RemoveDirectoryW(at.c_str());
            return false;
        }
        return true;
#else
        return QFile::link(target, link);
#endif
    }

#ifdef Q_OS_WIN
    // Why this system cannot delete a name at once while the file stays open elsewhere, or
    // nothing when it can (Windows 10 1709 and later, on NTFS).
    QString posixDeletesMissing() const
    {
        const QString probe = path("probe");
        if (!TestFiles::write(probe, "probe"))
            return QStringLiteral("Unable to write %1").arg(probe);
        const HANDLE file = CreateFileW(QDir::toNativeSeparators(probe).toStdWString().c_str(),
                                        DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // FileDispositionInfoEx with delete, POSIX semantics and ignore read-only, as the
        // installer asks for it; MinGW's headers leave them out for this target.
        DWORD flags = 0x1 | 0x2 | 0x10;
        const bool deleted =
            file != INVALID_HANDLE_VALUE &&
            SetFileInformationByHandle(file, FILE_INFO_BY_HANDLE_CLASS(21), &flags, sizeof(flags));
        const DWORD error = GetLastError();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        QFile::remove(probe);
        if (deleted)
            return QString();
        return QStringLiteral("No POSIX deletes here: SetFileInformationByHandle("
                              "FileDispositionInfoEx) fails with \"%1\" (Wine 8 has no such "
                              "call), so a removed file stays delete-pending while a scanner "
                              "holds it")
            .arg(qt_error_string(int(error)));
    }
#endif

private slots:
    void init()
    {
        temp.reset(new QTemporaryDir);
        QVERIFY(temp->isValid());
        QVERIFY(TestFiles::write(path("outside/victim.txt"), "keep me"));
    }

    // A removal counts only when the name is gone: a file another program holds open (with or
    // without delete sharing) is either gone or reported as still there, never both.
    void removalCountsOnlyWhenTheNameIsGone_data()
    {
        QTest::addColumn<bool>("deleteSharing");
        QTest::newRow("held with delete sharing") << true;
        QTest::newRow("held without delete sharing") << false;
    }
    void removalCountsOnlyWhenTheNameIsGone()
    {
        QFETCH(bool, deleteSharing);
        QVERIFY(TestFiles::write(path("folder/held.txt"), "held"));
        const SafeFolder folder = SafeFolder::open(path("folder"));
#ifdef Q_OS_WIN
        // Another program's handle on the file.
        const HANDLE held = CreateFileW(
            reinterpret_cast<const wchar_t *>(
                QDir::toNativeSeparators(path("folder/held.txt")).utf16()),
            GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | (deleteSharing ? FILE_SHARE_DELETE : 0), nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        const auto release = qScopeGuard([held] { CloseHandle(held); });
#else
        Q_UNUSED(deleteSharing)
        QFile held(path("folder/held.txt"));
        QVERIFY(held.open(QIODevice::ReadOnly));
#endif
        const bool removed = folder.removeFile(QStringLiteral("held.txt"));
        QCOMPARE(removed, folder.kind(QStringLiteral("held.txt")) == SafeFolder::Kind::Missing);
        if (!removed)
            QVERIFY2(!folder.errorString().isEmpty(), "no reason given");
    }

    void removeFileTakesFilesAndLinksNeverFolders_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a file") << "file" << true;
        QTest::newRow("a link to a file") << "link to a file" << true;
        QTest::newRow("a link to a folder") << "link to a folder" << true;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("nothing") << "nothing" << false;
    }
    void removeFileTakesFilesAndLinksNeverFolders()
    {
        QFETCH(QString, what);
        QFETCH(bool, removed);
#ifdef Q_OS_WIN
        if (linksNeeded(what))
            QSKIP("Symbolic links need a privilege the test prefix does not grant");
#endif
        QVERIFY(plant(what));
        QCOMPARE(folder().removeFile(QStringLiteral("entry")), removed);
        QCOMPARE(folder().kind(QStringLiteral("entry")) == SafeFolder::Kind::Missing,
                 removed || what == QLatin1String("nothing"));
        QCOMPARE(TestFiles::read(path("outside/victim.txt")), QByteArray("keep me"));
        if (what == QLatin1String("folder"))
            QCOMPARE(TestFiles::read(path("entry/inside.txt")), QByteArray("kept"));
    }

    void noOperationGoesThroughALink_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("link to a file") << "link to a file";
        QTest::newRow("link to a folder") << "link to a folder";
    }
    void noOperationGoesThroughALink()
    {
        QFETCH(QString, what);
#ifdef Q_OS_WIN
        QSKIP("Symbolic links need a privilege the test prefix does not grant");
#endif
        QVERIFY(plant(what));
        const SafeFolder here = folder();
        const QString entry = QStringLiteral("entry");
        QCOMPARE(here.kind(entry), SafeFolder::Kind::Link);
        QVERIFY(!here.folder(entry).isValid());
        QVERIFY(!here.makeFolder(entry).isValid());
        QVERIFY(!here.removeFolder(entry));
        QBuffer payload;
        payload.setData("payload");
        QVERIFY(payload.open(QIODevice::ReadOnly));
        QVERIFY(!here.copyFile(payload, entry));
        SafeFolder::Digest read;
        QVERIFY(!here.digest(entry, &read));
        QByteArray content;
        QVERIFY(here.readFile(entry, 1024, &content) != SafeFolder::ReadResult::Ok);
        QVERIFY(content.isEmpty());
        QVERIFY(here.replaceFile(entry, "replaced")); // the link itself is replaced
        QCOMPARE(here.kind(entry), SafeFolder::Kind::File);
        QCOMPARE(TestFiles::read(path("outside/victim.txt")), QByteArray("keep me"));
        QVERIFY(QDir(path("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
                QStringList{"victim.txt"});
    }

    // Only the file's name goes: its other names keep the file, its mode and its content.
    void removingOneNameOfAHardLinkedFile()
    {
#ifdef Q_OS_WIN
        QVERIFY(TestFiles::write(path("outside/secret.txt"), "secret"));
        QVERIFY(CreateHardLinkW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path("entry")).utf16()),
            reinterpret_cast<const wchar_t *>(
                QDir::toNativeSeparators(path("outside/secret.txt")).utf16()),
            nullptr));
        QVERIFY(QFile::setPermissions(path("outside/secret.txt"), QFile::ReadOwner));
        // Clearing the read-only attribute would clear it for the other name too.
        QVERIFY(!folder().removeFile(QStringLiteral("entry")));
        QVERIFY(!(QFile::permissions(path("outside/secret.txt")) & QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(path("outside/secret.txt"),
                                      QFile::ReadOwner | QFile::WriteOwner));
#else
        QVERIFY(TestFiles::write(path("outside/secret.txt"), "secret"));
        QVERIFY(::chmod(QFile::encodeName(path("outside/secret.txt")).constData(), 0600) == 0);
        QVERIFY(::link(QFile::encodeName(path("outside/secret.txt")).constData(),
                       QFile::encodeName(path("entry")).constData()) == 0);
        QVERIFY(folder().removeFile(QStringLiteral("entry")));
        struct stat status = {};
        QVERIFY(::stat(QFile::encodeName(path("outside/secret.txt")).constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 07777), 0600);
#endif
        QCOMPARE(TestFiles::read(path("outside/secret.txt")), QByteArray("secret"));
    }

    // The checksum of a copy is the checksum of the file, however the pieces were cut.
    void digestOfACopy_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {0, 1, 7, 8, 9, 1000, 256 * 1024 + 3})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void digestOfACopy()
    {
        QFETCH(int, size);
        QByteArray content(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            content[i] = char(i * 7 + i / 251);
        QBuffer source(&content);
        QVERIFY(source.open(QIODevice::ReadOnly));
        SafeFolder::Digest written;
        QVERIFY(folder().copyFile(source, QStringLiteral("copy"), &written));
        SafeFolder::Digest read;
        QVERIFY(folder().digest(QStringLiteral("copy"), &read));
        QVERIFY(read == written);
        // What a run keeps of it compares the same, without its running state.
        const SafeFolder::Digest kept = written.finished();
        QVERIFY(kept == read);
        QCOMPARE(kept.value(), written.value());

        // However the content is cut: pieces around the checksum's own 64- and 256-byte blocks.
        for (int piece : {1, 3, 63, 64, 65, 255, 256, 257, 4099}) {
            SafeFolder::Digest inPieces;
            for (int at = 0; at < size; at += piece)
                inPieces.add(content.constData() + at, qMin(piece, size - at));
            QVERIFY2(inPieces == written, qPrintable(QStringLiteral("pieces of %1").arg(piece)));
            QCOMPARE(inPieces.value(), written.value());
        }

        // A copy taken half-way goes on by itself: the two do not share what they hold.
        SafeFolder::Digest half;
        half.add(content.constData(), size / 2);
        SafeFolder::Digest copy = half;
        copy.add(content.constData() + size / 2, size - size / 2);
        QVERIFY(copy == written);
        QVERIFY(size < 2 || half != written);
        half.add(content.constData() + size / 2, size - size / 2);
        QVERIFY(half == written);

        // One byte changed, or one more, is another file.
        if (size > 0) {
            QByteArray changed = content;
            changed[size / 2] = char(changed.at(size / 2) ^ 1);
            SafeFolder::Digest other;
            other.add(changed.constData(), changed.size());
            QVERIFY(other != written);
        }
        SafeFolder::Digest longer;
        longer.add(content.constData(), content.size());
        longer.add("", 1);
        QVERIFY(longer != written);
    }

    void readOnlyFileIsRemoved()
    {
        QVERIFY(TestFiles::write(path("entry"), "r"));
        QVERIFY(QFile::setPermissions(path("entry"), QFile::ReadOwner));
        QVERIFY(folder().removeFile(QStringLiteral("entry")));
        QVERIFY(!QFileInfo::exists(path("entry")));
    }

    void readFileRefusesWhatIsNoSmallFile_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("result");
        QTest::newRow("a file") << "file" << int(SafeFolder::ReadResult::Ok);
        QTest::newRow("nothing") << "nothing" << int(SafeFolder::ReadResult::Missing);
        QTest::newRow("a folder") << "folder" << int(SafeFolder::ReadResult::NotAFile);
        QTest::newRow("over 2 GiB") << "huge" << int(SafeFolder::ReadResult::TooLarge);
        QTest::newRow("over the limit") << "limit+1" << int(SafeFolder::ReadResult::TooLarge);
        QTest::newRow("a named pipe") << "fifo" << int(SafeFolder::ReadResult::NotAFile);
        QTest::newRow("a link") << "link to a file" << int(SafeFolder::ReadResult::NotAFile);
    }
    void readFileRefusesWhatIsNoSmallFile()
    {
        QFETCH(QString, what);
        QFETCH(int, result);
        const qint64 limit = 1024;
        if (what == QLatin1String("huge") || what == QLatin1String("limit+1")) {
            // Sparse: no disk space is used.
            QFile file(path("entry"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(what == QLatin1String("huge") ? (qint64(2) << 30) + 1 : limit + 1));
        } else if (what == QLatin1String("fifo")) {
#ifdef Q_OS_WIN
            QSKIP("Named pipes are no files in folders on Windows");
#else
            QVERIFY(::mkfifo(QFile::encodeName(path("entry")).constData(), 0600) == 0);
#endif
        } else {
#ifdef Q_OS_WIN
            if (linksNeeded(what))
                QSKIP("Symbolic links need a privilege the test prefix does not grant");
#endif
            QVERIFY(plant(what));
        }
        QByteArray content("stale");
        // A pipe would block a plain open until a writer came: this returns at once.
        QCOMPARE(int(folder().readFile(QStringLiteral("entry"), limit, &content)), result);
        QCOMPARE(content,
                 result == int(SafeFolder::ReadResult::Ok) ? QByteArray("mine") : QByteArray());
    }

    // An interrupted save leaves its file beside the target: the next save removes exactly
    // those of its own.
    void replaceFileRemovesItsOwnLeftoversOnly()
    {
        const QStringList own = {"files.txt.pellmark~AbC123", "files.txt.pellmark~000000"};
        const QStringList others = {"files.txt.pellmark~AbC12",  "files.txt.pellmark~AbC1234",
                                    "files.txt.pellmark~AbC12!", "files.txt.bak",
                                    "other.txt.pellmark~AbC123", "files.txt.XyZ123"};
        for (const QString &name : own + others)
            QVERIFY(TestFiles::write(path(name), "left"));
        QVERIFY(TestFiles::write(path("files.txt"), "old"));
        QVERIFY(folder().replaceFile(QStringLiteral("files.txt"), "new\n"));
        QCOMPARE(TestFiles::read(path("files.txt")), QByteArray("new\n"));
        QStringList expected = others + QStringList{"files.txt", "outside"};
        QStringList entries = QDir(temp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        expected.sort();
        entries.sort();
        QCOMPARE(entries, expected);
    }

    void replaceFileReplacesReadOnlyFile()
    {
        QVERIFY(TestFiles::write(path("files.txt"), "old"));
        QVERIFY(QFile::setPermissions(path("files.txt"), QFile::ReadOwner | QFile::ReadOther));
        QVERIFY(folder().replaceFile(QStringLiteral("files.txt"), "new"));
        QCOMPARE(TestFiles::read(path("files.txt")), QByteArray("new"));
    }

    // The content written in pieces by a producer; one that gives up, or whose write fails,
    // leaves the old file as it was and nothing beside it.
    void replaceFileFromPieces_data()
    {
        QTest::addColumn<bool>("completes");
        QTest::newRow("all of it") << true;
        QTest::newRow("the producer gives up") << false;
    }
    void replaceFileFromPieces()
    {
        QFETCH(bool, completes);
        QVERIFY(TestFiles::write(path("files.txt"), "old"));
        const auto produce = [completes](const SafeFolder::PieceWriter &write) {
            return write("new ", 4) && write("", 0) && write("content", 7) && completes;
        };
        const SafeFolder here = folder();
        QCOMPARE(here.replaceFile(QStringLiteral("files.txt"), produce), completes);
        QCOMPARE(TestFiles::read(path("files.txt")),
                 completes ? QByteArray("new content") : QByteArray("old"));
        QCOMPARE(QDir(temp->path()).entryList({"files.txt*"}, QDir::AllEntries),
                 QStringList{"files.txt"});
        if (!completes)
            QVERIFY(here.errorString().contains(QStringLiteral("files.txt.pellmark~")));
    }

    void replaceFileRefusesAFolder()
    {
        QVERIFY(TestFiles::write(path("files.txt/inside.txt"), "kept"));
        QVERIFY(!folder().replaceFile(QStringLiteral("files.txt"), "new"));
        QCOMPARE(TestFiles::read(path("files.txt/inside.txt")), QByteArray("kept"));
        QCOMPARE(QDir(temp->path()).entryList(QDir::Files).size(), 0);
    }

#ifdef Q_OS_WIN
    // A scanner holds a file open with delete sharing while it is removed: a reinstall makes the
    // same name again and the folder can go, as the name goes at once (POSIX semantics).
    void removedFileHeldByAScanner()
    {
        QVERIFY(TestFiles::write(path("sub/held.txt"), "old"));
        const HANDLE scanner =
            CreateFileW(QDir::toNativeSeparators(path("sub/held.txt")).toStdWString().c_str(),
                        GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(scanner != INVALID_HANDLE_VALUE);
        const auto release = qScopeGuard([scanner] { CloseHandle(scanner); });
        {
            const SafeFolder sub = folder().folder(QStringLiteral("sub"));
            QVERIFY(sub.isValid());
            const QString missing = posixDeletesMissing();
            if (!missing.isEmpty()) {
                // The name stays, pending, while the scanner holds it: not counted as removed.
                QVERIFY(!sub.removeFile(QStringLiteral("held.txt")));
                QVERIFY2(sub.errorString().contains(QStringLiteral("still there")),
                         qPrintable(sub.errorString()));
                QSKIP(qPrintable(missing));
            }
            QVERIFY2(sub.removeFile(QStringLiteral("held.txt")), qPrintable(sub.errorString()));
            QCOMPARE(sub.kind(QStringLiteral("held.txt")), SafeFolder::Kind::Missing);
            QBuffer payload;
            payload.setData("new");
            QVERIFY(payload.open(QIODevice::ReadOnly));
            QVERIFY2(sub.copyFile(payload, QStringLiteral("held.txt")),
                     qPrintable(sub.errorString()));
            QVERIFY(sub.removeFile(QStringLiteral("held.txt")));
        }
        const SafeFolder here = folder();
        QVERIFY2(here.removeFolder(QStringLiteral("sub")), qPrintable(here.errorString()));
    }
#endif

    // A walk from an area's base to Adobe/CEP/extensions: missing folders are made, a link is
    // followed only while it stays inside the base, another user's folder is refused, and
    // nothing is made where a link led out.
    void openInsideStaysInTheBase_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("make");
        QTest::addColumn<QString>("reached"); // below the test's folder; empty when refused
        const int user = int(SafeFolder::Area::User);
        const int machine = int(SafeFolder::Area::Machine);
        const QString all = QStringLiteral("base/Adobe/CEP/extensions");
        QTest::newRow("missing folders made") << user << "nothing" << true << all;
        QTest::newRow("missing folders not made") << user << "nothing" << false << "";
        QTest::newRow("existing folders") << user << "folders" << false << all;
        QTest::newRow("a file in the way") << user << "file" << true << "";
        QTest::newRow("a link inside the base")
            << user << "link inside" << true << "base/real/CEP/extensions";
        QTest::newRow("a link out of the base") << user << "link outside" << true << "";
        QTest::newRow("a link to the base's parent") << user << "link up" << true << "";
        QTest::newRow("another user's folder") << user << "foreign folder" << true << "";
        QTest::newRow("another user's base") << user << "foreign base" << true << "";
        QTest::newRow("the base of the prefix's user") << user << "prefix user" << true << all;
        QTest::newRow("machine: missing folders made") << machine << "nothing" << true << all;
        QTest::newRow("machine: a link out of the base") << machine << "link outside" << true << "";
        QTest::newRow("machine: another user's folder")
            << machine << "foreign folder" << true << "";
        QTest::newRow("machine: another user's base") << machine << "foreign base" << true << "";
        QTest::newRow("machine: the prefix user's base") << machine << "prefix user" << true << "";
    }
    void openInsideStaysInTheBase()
    {
        QFETCH(int, area);
        QFETCH(QString, plant);
        QFETCH(bool, make);
        QFETCH(QString, reached);
        const bool foreign =
            plant.startsWith(QLatin1String("foreign")) || plant == QLatin1String("prefix user");
#ifdef Q_OS_WIN
        if (foreign)
            QSKIP("Only root on Linux can give a folder to another user here");
#else
        if (foreign && geteuid() != 0)
            QSKIP("Only root can give a folder to another user");
        // The user whose area the User base is: the owner of the prefix's folder.
        QVERIFY(QDir().mkpath(path("prefix")));
        const auto giveAway = [this](const char *relative) {
            return ::chown(QFile::encodeName(path(relative)).constData(), 4321, 4321) == 0;
        };
#endif
        QVERIFY(QDir().mkpath(path("base")));
        if (plant == QLatin1String("folders")) {
            QVERIFY(QDir().mkpath(path("base/Adobe/CEP/extensions")));
        } else if (plant == QLatin1String("file")) {
            QVERIFY(TestFiles::write(path("base/Adobe"), "no folder"));
        } else if (linksNeeded(plant)) {
            QVERIFY(QDir().mkpath(path("base/real/CEP")));
            QVERIFY(QDir().mkpath(path("base/Adobe")));
            const QString target = plant == QLatin1String("link inside") ? path("base/real/CEP")
                                   : plant == QLatin1String("link up")   ? temp->path()
                                                                         : path("outside");
            const bool linked = linkFolder(target, path("base/Adobe/CEP"));
#ifdef Q_OS_WIN
            if (!linked)
                QSKIP("Wine makes neither symbolic links nor junctions here");
#endif
            QVERIFY(linked);
        }
#ifndef Q_OS_WIN
        else if (plant == QLatin1String("foreign folder")) {
            QVERIFY(QDir().mkpath(path("base/Adobe/CEP")));
            QVERIFY(giveAway("base/Adobe/CEP"));
        } else if (plant == QLatin1String("foreign base")) {
            QVERIFY(giveAway("base"));
        } else if (plant == QLatin1String("prefix user")) {
            // Below that user's base, the folders root makes are an administrator's.
            QVERIFY(giveAway("prefix"));
            QVERIFY(giveAway("base"));
        }
#endif

        QString reason;
        // The user whose machine it is: the prefix folder's owner.
        qint64 user = -1;
#ifndef Q_OS_WIN
        struct stat prefixStatus = {};
        QVERIFY(::stat(QFile::encodeName(path("prefix")).constData(), &prefixStatus) == 0);
        user = qint64(prefixStatus.st_uid);
#endif
        SafeFolder here = SafeFolder::openBase(path("base"), SafeFolder::Area(area), user, &reason);
        const QString expected = QFileInfo(temp->path()).canonicalFilePath() + QLatin1Char('/');
        if (plant == QLatin1String("foreign base") ||
            (plant == QLatin1String("prefix user") && reached.isEmpty())) {
            QVERIFY(!here.isValid());
            QVERIFY(reason.contains(QStringLiteral("not owned by")));
            return;
        }
        QVERIFY2(here.isValid(), qPrintable(reason));
        // The same form on both platforms: "/"-separated, as Qt writes the path.
        QCOMPARE(
            here.finalPath().compare(expected + QStringLiteral("base"), SafeFolder::nameCase()), 0);
        QCOMPARE(here.basePath(), here.finalPath());
        for (const QString &name :
             {QStringLiteral("Adobe"), QStringLiteral("CEP"), QStringLiteral("extensions")}) {
            SafeFolder next = here.openInside(name, make);
            if (!next.isValid()) {
                QVERIFY(!here.errorString().isEmpty());
                here = SafeFolder();
                break;
            }
            QCOMPARE(next.basePath(), here.basePath());
            here = std::move(next);
        }
        QCOMPARE(here.isValid(), !reached.isEmpty());
        if (here.isValid())
            QCOMPARE(here.finalPath().compare(expected + reached, SafeFolder::nameCase()), 0);
        QCOMPARE(QDir(path("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"victim.txt"});
        QCOMPARE(QDir(temp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QFileInfo::exists(path("prefix")) ? (QStringList{"base", "outside", "prefix"})
                                                   : (QStringList{"base", "outside"}));
    }

#ifndef Q_OS_WIN
    // Wine must still be able to write its registry after an elevated installer replaced it.
    void replaceFileKeepsModeAndOwner()
    {
        QVERIFY(TestFiles::write(path("system.reg"), "old"));
        QVERIFY(::chmod(QFile::encodeName(path("system.reg")).constData(), 0640) == 0);
        const bool root = geteuid() == 0;
        if (root)
            QVERIFY(::chown(QFile::encodeName(path("system.reg")).constData(), 65534, 65534) == 0);
        QVERIFY(folder().replaceFile(QStringLiteral("system.reg"), "new"));
        struct stat status = {};
        QVERIFY(::stat(QFile::encodeName(path("system.reg")).constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 07777), 0640);
        if (root)
            QCOMPARE(int(status.st_uid), 65534);
    }

    // The installer's own list is its own, whoever planted the file it replaces.
    void replaceFileAsTheInstallersOwn()
    {
        QVERIFY(TestFiles::write(path("files.txt"), "planted"));
        QVERIFY(::chmod(QFile::encodeName(path("files.txt")).constData(), 0666) == 0);
        if (geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(path("files.txt")).constData(), 4321, 4321) == 0);
        QVERIFY(
            folder().replaceFile(QStringLiteral("files.txt"), "new", SafeFolder::Owner::Installer));
        struct stat status = {};
        QVERIFY(::stat(QFile::encodeName(path("files.txt")).constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 07777), 0644);
        QCOMPARE(status.st_uid, geteuid());
        QCOMPARE(TestFiles::read(path("files.txt")), QByteArray("new"));
    }

    void protectTakesOverAFolderOthersCanChange_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreignOwner");
        QTest::addColumn<bool>("protectedBefore");
        QTest::newRow("own, 0755") << 0755 << false << true;
        QTest::newRow("own, 0700") << 0700 << false << true;
        QTest::newRow("own, group may write") << 0775 << false << false;
        QTest::newRow("own, everyone may write") << 0777 << false << false;
        QTest::newRow("another user's") << 0755 << true << false;
    }
    void protectTakesOverAFolderOthersCanChange()
    {
        QFETCH(int, mode);
        QFETCH(bool, foreignOwner);
        QFETCH(bool, protectedBefore);
        if (foreignOwner && geteuid() != 0)
            QSKIP("Only root can give a folder to another user");
        const QByteArray data = QFile::encodeName(path("data"));
        QVERIFY(QDir().mkpath(path("data")));
        QVERIFY(::chmod(data.constData(), mode_t(mode)) == 0);
        if (foreignOwner)
            QVERIFY(::chown(data.constData(), 65534, 65534) == 0);
        const SafeFolder dataFolder = folder().folder(QStringLiteral("data"));
        QCOMPARE(dataFolder.isProtected(), protectedBefore);
        QVERIFY(dataFolder.protect());
        QVERIFY(dataFolder.isProtected());
        struct stat status = {};
        QVERIFY(::stat(data.constData(), &status) == 0);
        QCOMPARE(status.st_uid, geteuid());
        QCOMPARE(int(status.st_mode & 022), 0);
    }

    // A full disk shows when the data reaches it: the save fails and the old file stays whole.
    void replaceFileOnAFullDisk()
    {
        if (!MountNamespace::isEntered())
            QSKIP(qPrintable(MountNamespace::failure()));
        const QString disk = path("disk");
        QVERIFY(QDir().mkpath(disk));
        QVERIFY(MountNamespace::mountSmallDisk(disk, 64 * 1024));
        QVERIFY(TestFiles::write(disk + "/files.txt", "old list\n"));
        QFile filler(disk + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
        }
        filler.close();
        QVERIFY(filler.resize(filler.size() - 2048)); // room for less than the new list

        const SafeFolder full = SafeFolder::open(disk);
        QVERIFY(!full.replaceFile(QStringLiteral("files.txt"), QByteArray(8192, 'n')));
        QVERIFY(full.errorString().contains(QStringLiteral("files.txt")));
        QCOMPARE(TestFiles::read(disk + "/files.txt"), QByteArray("old list\n"));
        QCOMPARE(QDir(disk).entryList(QDir::Files), (QStringList{"files.txt", "filler"}));

        // The registry file the same way.
        const QByteArray registry = "WINE REGISTRY Version 2\n;; All keys relative to "
                                    "\\\\Machine\n\n#arch=win64\n\n[Software] 1700000000\n";
        QVERIFY(filler.remove());
        QVERIFY(TestFiles::write(disk + "/system.reg", registry));
        QVERIFY(TestFiles::write(disk + "/filler", QByteArray(40 * 1024, 'x')));
        WineRegistry machine;
        QVERIFY(machine.load(disk + "/system.reg"));
        machine.setString(QStringLiteral("Software\\Big"), QStringLiteral("Value"),
                          QString(16 * 1024, QLatin1Char('v')));
        LogCapture log;
        QVERIFY(!machine.save());
        QCOMPARE(TestFiles::read(disk + "/system.reg"), registry);
        QCOMPARE(QDir(disk).entryList(QDir::Files),
                 (QStringList{"files.txt", "filler", "system.reg"}));
        // And streamed, its content written in pieces.
        WineRegEdit edit(QStringLiteral("Software\\Big"));
        edit.setString(QStringLiteral("Value"), QString(16 * 1024, QLatin1Char('v')));
        log.clear();
        QCOMPARE(edit.apply(SafeFolder::open(disk), QStringLiteral("system.reg")),
                 WineRegEdit::Result::Unwritable);
        QCOMPARE(log.count(QStringLiteral("Warning: \"Unable to write registry %1/system.reg: "
                                          "Unable to write %1/system.reg.pellmark~")
                               .arg(disk)),
                 1);
        QCOMPARE(TestFiles::read(disk + "/system.reg"), registry);
        QCOMPARE(QDir(disk).entryList(QDir::Files),
                 (QStringList{"files.txt", "filler", "system.reg"}));
        QVERIFY(MountNamespace::unmount(disk));
    }
#endif
};

int main(int argc, char *argv[])
{
    // Before any thread exists.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestSafeFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_safefolder.moc"
