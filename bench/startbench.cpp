// B-start: from process start to the first page painted, for the installer on a machine with
// 20 registered Photoshop installations and a Wine-shaped system.reg of 10 MB, against a bare
// QMainWindow program showing one picture and one line of text in the application font, both
// built alike and started alternately. Then the discovery's own share on the same machine: the
// registry read (and its throughput), once per fresh process as the installer reads it at start
// (the query of discovery's keys) and as a run that writes it does (the whole tree), and the
// reads of the 20 Photoshop.exe files.
//   start_bench [REGISTRY_MB] [MACHINE_FOLDER]
// Then B-handover: the first page of an uninstall started from the data folder's uninstaller,
// which hands over to a copy of itself, against a direct /uninstall; both the installer's own
// main (with a paint probe), the uninstaller put there by an unattended install.
// Started without a display (no DISPLAY, no QT_QPA_PLATFORM) both programs draw offscreen.
// With a folder, the machine is made there and kept, for a profiler: run start_probe with
// WINEPREFIX=MACHINE_FOLDER/prefix.

#include "app/logmessagehandler.h"
#include "benchmachine.h"
#include "benchsupport.h"
#include "install/datafolder.h"
#include "pellmarkconfig.h"
#include "photoshop/basephotoshoputil.h"
#include "platform/machine.h"
#include "platform/wine/pefile.h"
#include "platform/wine/photoshoputil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Milliseconds from starting the program to its "painted" line; -1 when it failed.
double startToPaint(const QString &program, const QStringList &arguments = QStringList())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 start = Bench::monotonicNs();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    const QByteArray line = process.readAllStandardOutput().trimmed();
    if (!line.startsWith("painted "))
        return -1;
    return (line.mid(8).toLongLong() - start) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const double registryMb = app.arguments().value(1, QStringLiteral("10")).toDouble();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir work;
    const QString folder = app.arguments().value(2, work.path());
    BenchMachine machine(folder);
    bool ok = machine.isValid() && machine.fillRegistry(qint64(registryMb * 1e6));
    // 20 installations, both views, every generation from CS6 to CC 2015.
    for (int i = 0; i < 20 && ok; ++i) {
        const bool view64 = i % 2 == 0;
        ok = machine.addPhotoshop(view64 ? BasePhotoshopUtil::View64Key
                                         : BasePhotoshopUtil::View32Key,
                                  i, 13 + i % 4, view64);
    }
    if (!ok) {
        Bench::print(QStringLiteral("B-start: cannot make the benchmark machine"));
        return 1;
    }
    // The product logs discovery to its file; so does this process, to the bench's home.
    qInstallMessageHandler(logMessageHandler);

    const QString installer = QStringLiteral(PELLMARK_BENCH_START_PROBE);
    const QString bare = QStringLiteral(PELLMARK_BENCH_BARE_PROBE);
    QVector<double> installerMs;
    QVector<double> bareMs;
    QVector<double> discoveryMs;
    QVector<double> peMs;
    // The discovery's parts: the registry read once in a fresh process, as the installer
    // reads it, and the rest in this one.
    const Bench::RegistryRead registry = Bench::readRegistry(
        QStringLiteral(PELLMARK_BENCH_REGISTRY_BENCH), machine.registryPath(), true);
    const Bench::RegistryRead tree =
        Bench::readRegistry(QStringLiteral(PELLMARK_BENCH_REGISTRY_BENCH), machine.registryPath());
    int found = 0;
    const QStringList exes = machine.photoshopExes();
    for (int run = 0; run <= Bench::runs(); ++run) {
        const double pe = Bench::timeMs([&exes] {
            for (const QString &exe : exes) {
                int major = 0;
                int minor = 0;
                quint32 type = 0;
                PeFile::readVersion(exe, &major, &minor);
                PeFile::readBinaryType(exe, &type);
            }
        });
        const double discovery = Bench::timeMs([&found] {
            const Machine machine(Machine::fromEnvironment()); // as the installer opens it
            PhotoshopUtil util(machine);
            util.detectInstallations();
            found = int(util.installations.size());
        });
        if (run > 0) {
            discoveryMs.append(discovery);
            peMs.append(pe);
        }
    }

    for (int run = 0; run <= Bench::runs(); ++run) {
        // Alternating which goes first evens out what one leaves behind for the other.
        double ours = 0;
        double theirs = 0;
        if (run % 2) {
            theirs = startToPaint(bare);
            ours = startToPaint(installer);
        } else {
            ours = startToPaint(installer);
            theirs = startToPaint(bare);
        }
        if (ours < 0 || theirs < 0) {
            Bench::print(QStringLiteral("B-start: a program did not start and paint"));
            return 1;
        }
        if (run > 0) {
            installerMs.append(ours);
            bareMs.append(theirs);
        }
    }

    const double ours = Bench::median(installerMs);
    const double theirs = Bench::median(bareMs);
    const double discovery = Bench::median(discoveryMs);
    const qint64 registryBytes = QFileInfo(machine.registryPath()).size();
    const double throughput = registryBytes / 1e6 / (registry.wallMs / 1000);
    Bench::print(
        QStringLiteral(
            "B-start: first page painted %1 after process start vs %2 for a "
            "bare QMainWindow with one picture and one line of text = %3 (goal <= 1.15x: %4; %5 "
            "installations found, system.reg %6)")
            .arg(Bench::ms(ours), Bench::ms(theirs), Bench::ratio(ours / theirs),
                 Bench::verdict(ours / theirs, 1.15))
            .arg(found)
            .arg(Bench::megabytes(registryBytes)));
    Bench::print(QStringLiteral("B-start discovery: %1 = %2% of the start (registry read %3, "
                                "20 Photoshop.exe read %4)")
                     .arg(Bench::ms(discovery))
                     .arg(discovery / ours * 100, 0, 'f', 0)
                     .arg(Bench::ms(registry.wallMs), Bench::ms(Bench::median(peMs))));
    const double cpu = registry.cpuMs;
    Bench::print(QStringLiteral("B-start registry read (query of discovery's keys): %1 MB/s (%2 in "
                                "%3; goal >= 4000 MB/s: %4); %5 MB/s of processor time (%6); %7 "
                                "page faults")
                     .arg(throughput, 0, 'f', 0)
                     .arg(Bench::megabytes(registryBytes), Bench::ms(registry.wallMs),
                          throughput >= 4000 ? QStringLiteral("met") : QStringLiteral("missed"))
                     .arg(registryBytes / 1e6 / (cpu / 1000), 0, 'f', 0)
                     .arg(Bench::ms(cpu))
                     .arg(registry.pageFaults, 0, 'f', 0));
    Bench::print(
        QStringLiteral("B-start registry read (whole tree, as a run that writes reads it): "
                       "%1 MB/s (%2); %3 page faults")
            .arg(registryBytes / 1e6 / (tree.wallMs / 1000), 0, 'f', 0)
            .arg(Bench::ms(tree.wallMs))
            .arg(tree.pageFaults, 0, 'f', 0));
    Bench::print(
        QStringLiteral("B-start pairs: installer/bare %1").arg(Bench::spread(installerMs, bareMs)));

    // The hand-over: a temporary folder only this user can change, as the copy's place.
    const QString temp = QDir(folder).filePath(QStringLiteral("temp"));
    if (!QDir().mkpath(temp) ||
        !QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner)) {
        Bench::print(QStringLiteral("B-handover: cannot make the temporary folder"));
        return 1;
    }
    qputenv("TMPDIR", QFile::encodeName(temp));
    const QString probe = QStringLiteral(PELLMARK_BENCH_HANDOVER_PROBE);
    const QString uninstaller =
        QFileInfo(machine.registryPath())
            .dir()
            .filePath(QStringLiteral("drive_c/ProgramData/" PELLMARK_APP_FOLDER "/") +
                      DataFolder::uninstallerName());
    if (QProcess::execute(probe, {QStringLiteral("/quiet")}) != 0 ||
        !QFileInfo(uninstaller).isFile()) {
        Bench::print(
            QStringLiteral("B-handover: the unattended install did not place %1").arg(uninstaller));
        return 1;
    }
    const QStringList uninstall = {QStringLiteral("/uninstall")};
    QVector<double> handedMs;
    QVector<double> directMs;
    for (int run = 0; run <= Bench::runs(); ++run) {
        double handed = 0;
        double direct = 0;
        if (run % 2) {
            direct = startToPaint(probe, uninstall);
            handed = startToPaint(uninstaller, uninstall);
        } else {
            handed = startToPaint(uninstaller, uninstall);
            direct = startToPaint(probe, uninstall);
        }
        if (handed < 0 || direct < 0) {
            Bench::print(QStringLiteral("B-handover: an uninstall did not start and paint"));
            return 1;
        }
        if (run > 0) {
            handedMs.append(handed);
            directMs.append(direct);
        }
    }
    const double handed = Bench::median(handedMs);
    const double direct = Bench::median(directMs);
    Bench::print(QStringLiteral("B-handover: first page of the data folder's uninstaller %1 after "
                                "its start vs %2 for a direct /uninstall = %3 (goal <= 1.1x: %4); "
                                "pairs %5")
                     .arg(Bench::ms(handed), Bench::ms(direct), Bench::ratio(handed / direct),
                          Bench::verdict(handed / direct, 1.1), Bench::spread(handedMs, directMs)));
    return 0;
}
