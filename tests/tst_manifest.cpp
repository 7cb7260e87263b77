/*
 * Checks that the installer executable embeds a manifest whose processorArchitecture values match
 * the architecture of this build, and that the manifest asks for administrator rights. The test
 * reads the PE machine field twice through machineOf: once from the start of the installer file
 * and once from the running test process. From that field it derives "x86" or "amd64". It then
 * maps the installer as a resource-only file, takes the manifest text out of it and scans every
 * architecture attribute in that text.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <windows.h>

// The manifest built into the installer: Windows refuses to start a program whose manifest names
// another architecture than its own.
class TestManifest : public QObject
{
    Q_OBJECT

private:
    // The machine field of a program's PE header; 0 when it cannot be read.
    static WORD machineOf(const char *image)
    {
        // e_lfanew is the offset from the image start to the NT headers. A file read from its
        // first byte and a module mapped at its base both put the headers at the same offsets, so
        // one routine serves both.
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
        if (dos->e_magic != IMAGE_DOS_SIGNATURE)
            return 0;
        const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
        return nt->Signature == IMAGE_NT_SIGNATURE ? nt->FileHeader.Machine : 0;
    }

private slots:
    void namesTheArchitectureOfTheBuild()
    {
        const QString installer = QStringLiteral(PELLMARK_INSTALLER_EXE);
        QFile file(installer);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        // machineOf needs only the DOS and NT headers, which sit at the start of the file, so only
        // this first block is read.
        const QByteArray headers = file.read(4096);
        QVERIFY(headers.size() >= int(sizeof(IMAGE_DOS_HEADER)));
        const WORD machine = machineOf(headers.constData());
        // Built in the same tree as this test, so for the same architecture.
        QCOMPARE(machine, machineOf(reinterpret_cast<const char *>(GetModuleHandleW(nullptr))));
        // Only the two x86 machine types are accepted. The next line then maps I386 to "x86" and
        // the other one to "amd64", the spelling the manifest uses.
        QVERIFY(machine == IMAGE_FILE_MACHINE_I386 || machine == IMAGE_FILE_MACHINE_AMD64);
        const QString architecture =
            machine == IMAGE_FILE_MACHINE_I386 ? QStringLiteral("x86") : QStringLiteral("amd64");

        // Mapping the file as data and as an image resource lets FindResourceW read it while none
        // of the installer's code runs.
        const HMODULE module =
            LoadLibraryExW(QDir::toNativeSeparators(installer).toStdWString().c_str(), nullptr,
                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY2(module, qPrintable(qt_error_string(int(GetLastError()))));
        // The guard frees the module on every exit from the test, including the early return that
        // a failed QVERIFY makes.
        const auto unload = qScopeGuard([module] { FreeLibrary(module); });
        // CREATEPROCESS_MANIFEST_RESOURCE_ID of type RT_MANIFEST, the one Windows reads at start.
        const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        QVERIFY2(resource, "The installer has no manifest");
        const HGLOBAL loaded = LoadResource(module, resource);
        QVERIFY(loaded);
        // The size comes from SizeofResource because the resource bytes carry no terminating zero
        // to stop at.
        const QString manifest = QString::fromUtf8(static_cast<const char *>(LockResource(loaded)),
                                                   int(SizeofResource(module, resource)));

        // Captures each attribute's value, e.g. amd64 from processorArchitecture="amd64". It
        // matches wherever the attribute appears in the manifest, not only on the first element.
        const QRegularExpression named(QStringLiteral("processorArchitecture=\"([^\"]*)\""));
        int count = 0;
        // The loop step raises count once per match, so after the loop count holds how many
        // attributes were checked.
        for (auto match = named.globalMatch(manifest); match.hasNext(); ++count) {
            const QString said = match.next().captured(1);
            // A wildcard "*" is accepted as well as the build's own architecture.
            QVERIFY2(
                said == architecture || said == QLatin1String("*"),
                qPrintable(
                    QStringLiteral("The manifest names %1 in a %2 build").arg(said, architecture)));
        }
        // Without this check, a manifest naming no architecture at all would pass the loop
        // untouched.
        QVERIFY2(count > 0, "The manifest names no architecture");
        QVERIFY(manifest.contains(QLatin1String("level=\"requireAdministrator\"")));
    }
};

QTEST_GUILESS_MAIN(TestManifest)

#include "tst_manifest.moc"
