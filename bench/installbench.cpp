// The install engine's figures, on a fixture Wine prefix, through the engine's own entry points
// (InstallWorker's startInstall and startUninstall, as the window calls them), with the
// product's payload as the program embeds it or a synthetic one of 2,000 files / 50 MB (a
// resource file made at build time, put in the embedded payload's place):
//   install_bench copy real|large   B-install and B-uninstall, against cp -r and rm -r of the
//                                   same payload unpacked, and where an install run's time goes
//                                   (under taskset -c 0: on one core, which the lines say)
//   install_bench stall             B-stall: the longest pause of a 5 ms timer on the GUI
//                                   thread while the window installs the large payload
//   install_bench memory            peak memory of an install run of the large payload, each
//                                   run in a process of its own ("memory-run")
//   install_bench scale             per-file times of install, uninstall, the list and the
//                                   verification at 2,000 and 10,000 files ("many"), the peak
//                                   memory of both, and where the 2,000-file install goes
//   install_bench registry          the time an install and an uninstall spend editing a 10 MB
//                                   and a 100 MB system.reg, against cp of it and one fdatasync
//   install_bench registry-memory   peak memory of an install run of the product's payload
//                                   with a small, a 3, a 10 and a 100 MB system.reg
//   install_bench quiet             the installer's /quiet install of the product's payload, a
//                                   process of its own, against cp -r and sync

#include "app/logmessagehandler.h"
#include "benchmachine.h"
#include "benchsupport.h"
#include "controller/mainwindow.h"
#include "photoshop/basephotoshoputil.h"
#include "platform/machine.h"
#include "platform/wine/installworker.h"
#include "platform/wine/photoshoputil.h"
#include "platform/wine/registry/wineregedit.h"
#include "platform/wine/registry/wineregistry.h"
#include "platform/wine/wineprefix.h"
#include "system/safefolder.h"
#include "wineshapedregistry.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

// The large payload replaces the embedded one under the same resource paths. Resource
// clean-up works from the global namespace only.
static bool usePayload(const QString &which)
{
    if (which == QLatin1String("real"))
        return true;
    if (which != QLatin1String("large") && which != QLatin1String("many"))
        return false;
    Q_CLEANUP_RESOURCE(multiplatform_extension);
    return QResource::registerResource(which == QLatin1String("many")
                                           ? QStringLiteral(PELLMARK_BENCH_MANY_RCC)
                                           : QStringLiteral(PELLMARK_BENCH_LARGE_RCC));
}

namespace {

// Writes back what earlier steps left in the page cache, so that no step pays for another's
// writes: a tree still held in memory is removed for less than one on disk.
void settle()
{
    sync();
}

const QString appFolder = QStringLiteral("com.corvanelabs.pellmark");

QString unpackedPayload(const QString &which)
{
    if (which == QLatin1String("many"))
        return QStringLiteral(PELLMARK_BENCH_MANY_TREE);
    return which == QLatin1String("large") ? QStringLiteral(PELLMARK_BENCH_LARGE_TREE)
                                           : QStringLiteral(PELLMARK_BENCH_REAL_TREE);
}

// Whether this process may run on one processor only (taskset -c 0): the copy's second thread
// then has no core of its own to unpack on, as on a busy machine.
bool pinnedToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) == 1;
}

QString describe(const QString &which)
{
    const Bench::TreeSize size = Bench::treeSize(unpackedPayload(which));
    return QStringLiteral("%1 payload (%2 files, %3%4)")
        .arg(which)
        .arg(size.files)
        .arg(Bench::megabytes(size.bytes),
             pinnedToOneCore() ? QStringLiteral(", pinned to one core") : QString());
}

// One install run of a fresh worker, as the install thread runs it; ok stays true only when
// the run ended in finished().
double installRun(const QList<PhotoshopInstall> &installations, bool *ok)
{
    const Machine machine(Machine::fromEnvironment()); // as the installer opens it
    InstallWorker worker(machine);
    bool finished = false;
    QObject::connect(&worker, &BaseInstallWorker::finished, [&finished] { finished = true; });
    const double ms = Bench::timeMs([&] { worker.startInstall(installations); });
    *ok = *ok && finished;
    return ms;
}

double uninstallRun()
{
    const Machine machine(Machine::fromEnvironment()); // as the installer opens it
    InstallWorker worker(machine);
    return Bench::timeMs([&worker] { worker.startUninstall(); });
}

struct Phases
{
    QVector<double> prepare;
    QVector<double> copy;
    QVector<double> verify;
    QVector<double> swap;
    QVector<double> uninstaller;
    QVector<double> list;
};

// The steps of an install run one by one, as startInstall takes them.
void timePhases(const PhotoshopInstall &install, Phases *phases)
{
    const Machine machine(Machine::fromEnvironment()); // as the installer opens it
    InstallWorker worker(machine);
    phases->prepare.append(Bench::timeMs([&worker] {
        worker.loadInstalledFiles();
        worker.uninstallInstalledFiles();
        worker.installDependencies();
    }));
    phases->copy.append(Bench::timeMs([&] {
        worker.installExtension(install, QStringLiteral("extension"), install.extensionsPath);
    }));
    phases->verify.append(Bench::timeMs([&worker] { worker.verifyInstalledFiles(); }));
    phases->swap.append(Bench::timeMs([&worker] { worker.swapFolders(); }));
    phases->uninstaller.append(Bench::timeMs([&worker] { worker.makeUninstall(); }));
    phases->list.append(Bench::timeMs([&worker] { worker.saveInstalledFilesList(); }));
}

// A machine with one Photoshop CC 2015, or two (64-bit and 32-bit), which share one
// extensions folder.
bool makeMachine(BenchMachine &machine, int count, QList<PhotoshopInstall> *installations)
{
    if (!machine.isValid() || !machine.addPhotoshop(BasePhotoshopUtil::View64Key, 0, 16, true) ||
        (count > 1 && !machine.addPhotoshop(BasePhotoshopUtil::View32Key, 1, 16, false)))
        return false;
    *installations = machine.installations();
    return installations->size() == count && !installations->first().extensionsPath.isEmpty() &&
           installations->first().extensionsPath == installations->last().extensionsPath;
}

int copyFigures(const QString &which)
{
    QTemporaryDir work;
    BenchMachine machine(work.path());
    QList<PhotoshopInstall> both;
    if (!makeMachine(machine, 2, &both)) {
        Bench::print(QStringLiteral("B-install: cannot make the benchmark machine"));
        return 1;
    }
    const QList<PhotoshopInstall> one{both.first()};
    const QString app = QDir(one.first().extensionsPath).filePath(appFolder);
    const QString tree = unpackedPayload(which);

    QVector<double> install;
    QVector<double> uninstall;
    QVector<double> copy;
    QVector<double> remove;
    QVector<double> installTwo;
    QVector<double> copyTwo;
    Phases phases;
    bool ok = true;
    for (int run = 0; run <= Bench::runs(); ++run) {
        settle();
        const double i1 = installRun(one, &ok);
        settle();
        const double u1 = uninstallRun();
        settle();
        const double c1 =
            Bench::runProgram({QStringLiteral("cp"), QStringLiteral("-r"), tree, app});
        settle();
        const double r1 = Bench::runProgram({QStringLiteral("rm"), QStringLiteral("-r"), app});

        settle();
        const double i2 = installRun(both, &ok);
        uninstallRun();
        settle();
        const double c2 =
            Bench::runProgram({QStringLiteral("cp"), QStringLiteral("-r"), tree, app}) +
            Bench::runProgram({QStringLiteral("cp"), QStringLiteral("-rT"), tree, app});
        Bench::runProgram({QStringLiteral("rm"), QStringLiteral("-r"), app});

        settle();
        timePhases(one.first(), &phases);
        uninstallRun();
        if (!ok || c1 < 0 || r1 < 0 || c2 < 0 || QFileInfo::exists(app)) {
            Bench::print(QStringLiteral("B-install: a run failed"));
            return 1;
        }
        if (run == 0)
            continue; // warm-up
        install.append(i1);
        uninstall.append(u1);
        copy.append(c1);
        remove.append(r1);
        installTwo.append(i2);
        copyTwo.append(c2);
    }

    const QString payload = describe(which);
    // The compressed payload is unpacked, which cp -r of the unpacked tree never does.
    const double goal = which == QLatin1String("real") ? 2.1 : 1.5;
    const double ours = Bench::median(install);
    const double theirs = Bench::median(copy);
    const double verify = Bench::median(phases.verify);
    QVector<double> ratios; // run by run, each against the cp -r beside it
    for (int run = 0; run < install.size(); ++run)
        ratios.append(install.at(run) / copy.at(run));
    Bench::print(QStringLiteral("B-install %1: install run %2 vs cp -r %3 = %4 (goal <= %5x: "
                                "%6; run by run %7 to %8); verification %9% of the run")
                     .arg(payload, Bench::ms(ours), Bench::ms(theirs), Bench::ratio(ours / theirs))
                     .arg(goal, 0, 'f', 1)
                     .arg(Bench::verdict(ours / theirs, goal),
                          Bench::ratio(*std::min_element(ratios.cbegin(), ratios.cend())),
                          Bench::ratio(Bench::maximum(ratios)))
                     .arg(verify / ours * 100, 0, 'f', 0));
    Bench::print(QStringLiteral("  where the run's time goes: before copying %1, copy %2, verify "
                                "%3, swap %4, uninstaller and its entry %5, list %6")
                     .arg(Bench::ms(Bench::median(phases.prepare)),
                          Bench::ms(Bench::median(phases.copy)), Bench::ms(verify),
                          Bench::ms(Bench::median(phases.swap)),
                          Bench::ms(Bench::median(phases.uninstaller)),
                          Bench::ms(Bench::median(phases.list))));
    const double oursTwo = Bench::median(installTwo);
    const double theirsTwo = Bench::median(copyTwo);
    Bench::print(QStringLiteral("B-install %1, two installations sharing one folder: install run "
                                "%2 vs two cp -r %3 = %4 (goal <= 1.6x: %5)")
                     .arg(payload, Bench::ms(oursTwo), Bench::ms(theirsTwo),
                          Bench::ratio(oursTwo / theirsTwo),
                          Bench::verdict(oursTwo / theirsTwo, 1.6)));
    const double removal = Bench::median(uninstall);
    const double plain = Bench::median(remove);
    Bench::print(QStringLiteral("B-uninstall %1: uninstall run %2 vs rm -r %3 = %4 (goal <= "
                                "1.5x: %5)")
                     .arg(payload, Bench::ms(removal), Bench::ms(plain),
                          Bench::ratio(removal / plain), Bench::verdict(removal / plain, 1.5)));
    return 0;
}

// Nanoseconds this thread has spent runnable but waiting for a processor (schedstat's second
// field); 0 where the kernel does not keep it.
qint64 waitedForCpuNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).toLongLong();
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int stallFigure()
{
    QTemporaryDir work;
    BenchMachine machine(work.path());
    QList<PhotoshopInstall> one;
    if (!makeMachine(machine, 1, &one)) {
        Bench::print(QStringLiteral("B-stall: cannot make the benchmark machine"));
        return 1;
    }

    QVector<double> longest;
    QVector<double> own; // the longest gap less the time the thread waited for a processor
    QVector<double> idle;
    QVector<double> durations;
    for (int run = 0; run <= Bench::runs(); ++run) {
        const Machine &opened = machine.machine();
        auto *window = new MainWindow(QCoreApplication::arguments(), opened.newPhotoshopUtil(),
                                      opened.newPhotoshopUtil(), opened.newInstallWorker());
        window->show();
        wait(700); // the first page's fade-in

        qint64 last = Bench::monotonicNs();
        qint64 lastWaited = waitedForCpuNs();
        double gap = 0;
        double ownGap = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = Bench::monotonicNs();
            const qint64 waited = waitedForCpuNs();
            gap = std::max(gap, (now - last) / 1e6);
            ownGap = std::max(ownGap, (now - last - (waited - lastWaited)) / 1e6);
            last = now;
            lastWaited = waited;
        });
        tick.start();
        wait(300);
        const double idleGap = gap;

        QEventLoop loop;
        bool finished = false;
        QObject::connect(window->installWorker, &BaseInstallWorker::finished, &loop,
                         [&] { finished = true, loop.quit(); });
        QObject::connect(window->installWorker, &BaseInstallWorker::failed, &loop,
                         &QEventLoop::quit);
        gap = 0;
        ownGap = 0;
        last = Bench::monotonicNs();
        lastWaited = waitedForCpuNs();
        const qint64 start = last;
        QTimer::singleShot(0, window, &MainWindow::install); // the click
        loop.exec();
        const double duration = (Bench::monotonicNs() - start) / 1e6;
        tick.stop();
        delete window;
        uninstallRun();
        if (!finished) {
            Bench::print(QStringLiteral("B-stall: the install run failed"));
            return 1;
        }
        if (run == 0)
            continue;
        longest.append(gap);
        own.append(ownGap);
        idle.append(idleGap);
        durations.append(duration);
    }
    const double figure = Bench::median(longest);
    Bench::print(QStringLiteral("B-stall %1: longest gap of a 5 ms timer on the GUI thread %2 "
                                "during a %3 install run (worst %4, idle %5; goal <= 20 ms: %6)")
                     .arg(describe(QStringLiteral("large")), Bench::ms(figure),
                          Bench::ms(Bench::median(durations)), Bench::ms(Bench::maximum(longest)),
                          Bench::ms(Bench::median(idle)), Bench::verdict(figure, 20)));
    Bench::print(QStringLiteral("  the same gaps less the time the thread waited for a processor "
                                "(the machine's load, not the program): %1, worst %2")
                     .arg(Bench::ms(Bench::median(own)), Bench::ms(Bench::maximum(own))));
    return 0;
}

// One install run in this fresh process, on a machine whose registry is a copy of the file
// given (if any); prints "rss BEFORE PEAK anon BEFORE PEAK maxrss PEAK" in bytes (the last
// getrusage's ru_maxrss: the process's peak, its start included).
int memoryRun(const QString &registry)
{
    QTemporaryDir work;
    BenchMachine machine(work.path());
    QList<PhotoshopInstall> one;
    if ((!registry.isEmpty() && !machine.useRegistry(registry)) || !makeMachine(machine, 1, &one))
        return 1;

    // The peak counts from here ("5" resets VmHWM).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 1;
    clear.close();
    const qint64 rssBefore = Bench::statusBytes("VmRSS");
    const qint64 anonBefore = Bench::statusBytes("RssAnon");
    std::atomic<bool> done{false};
    std::atomic<qint64> anonPeak{anonBefore};
    std::thread sampler([&] {
        while (!done) {
            anonPeak = std::max(anonPeak.load(), Bench::statusBytes("RssAnon"));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    bool ok = true;
    installRun(one, &ok);
    done = true;
    sampler.join();
    const qint64 rssPeak = Bench::statusBytes("VmHWM");
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rss %lld %lld anon %lld %lld maxrss %lld\n", static_cast<long long>(rssBefore),
                static_cast<long long>(rssPeak), static_cast<long long>(anonBefore),
                static_cast<long long>(anonPeak.load()),
                static_cast<long long>(usage.ru_maxrss) * 1024);
    return ok ? 0 : 1;
}

int memoryFigure()
{
    QVector<double> rss;
    QVector<double> anon;
    QVector<double> maxrss;
    for (int run = 0; run <= Bench::runs(); ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("memory-run"), QStringLiteral("large")});
        const QList<QByteArray> fields = child.waitForFinished(600000) && child.exitCode() == 0
                                             ? child.readAllStandardOutput().trimmed().split(' ')
                                             : QList<QByteArray>();
        if (fields.size() != 8) {
            Bench::print(QStringLiteral("B-memory: an install run failed"));
            return 1;
        }
        if (run == 0)
            continue;
        rss.append(fields.at(2).toDouble() - fields.at(1).toDouble());
        anon.append(fields.at(5).toDouble() - fields.at(4).toDouble());
        maxrss.append(fields.at(7).toDouble());
    }
    const Bench::TreeSize payload = Bench::treeSize(unpackedPayload(QStringLiteral("large")));
    Bench::print(QStringLiteral("B-memory large payload: an install run adds %1 of anonymous "
                                "memory at its peak, %2 of resident memory with the payload's "
                                "pages read from the resource file (the process's ru_maxrss %3, "
                                "its start included); largest file %4, payload %5 (goal: "
                                "bounded by the largest file)")
                     .arg(Bench::megabytes(qint64(Bench::median(anon))),
                          Bench::megabytes(qint64(Bench::median(rss))),
                          Bench::megabytes(qint64(Bench::median(maxrss))),
                          Bench::megabytes(payload.largest), Bench::megabytes(payload.bytes)));
    return 0;
}

// The growth of resident and anonymous memory at the peak of an install run of that payload,
// medians of runs each in a fresh process ("memory-run"), on a machine with a copy of that
// registry file (if any); false when a run failed.
bool peakGrowth(const QString &which, int runs, double *rss, double *anon,
                const QString &registry = QString())
{
    QVector<double> rssGrowth;
    QVector<double> anonGrowth;
    for (int run = 0; run <= runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("memory-run"), which};
        if (!registry.isEmpty())
            arguments.append(registry);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        const QList<QByteArray> fields = child.waitForFinished(600000) && child.exitCode() == 0
                                             ? child.readAllStandardOutput().trimmed().split(' ')
                                             : QList<QByteArray>();
        if (fields.size() != 8)
            return false;
        if (run == 0)
            continue;
        rssGrowth.append(fields.at(2).toDouble() - fields.at(1).toDouble());
        anonGrowth.append(fields.at(5).toDouble() - fields.at(4).toDouble());
    }
    *rss = Bench::median(rssGrowth);
    *anon = Bench::median(anonGrowth);
    return true;
}

// Unpacks every file of the embedded payload as the engine's second thread does (a stored one
// is its resource's own bytes), and checksums it as the install thread does while writing:
// the two parts of the copy that are not the writing itself. Adds each one's time.
bool unpackAndHash(double *unpackMs, double *hashMs)
{
    const qint64 piece = 256 * 1024;
    QDirIterator it(QStringLiteral(":/multiplatform/extension"), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QByteArray content;
        bool ok = true;
        *unpackMs += Bench::timeMs([&] {
            const QResource resource(it.next());
            content = resource.compressionAlgorithm() == QResource::NoCompression
                          ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                                    int(resource.size()))
                          : resource.uncompressedData();
            ok = content.size() == resource.uncompressedSize();
        });
        if (!ok)
            return false;
        *hashMs += Bench::timeMs([&] {
            SafeFolder::Digest digest;
            for (qint64 at = 0; at < content.size(); at += piece)
                digest.add(content.constData() + at, qMin<qint64>(piece, content.size() - at));
            ok = digest.finished().value() != 0 || content.isEmpty();
        });
    }
    return true;
}

// This process's payload, measured step by step; prints "FILES INSTALL UNINSTALL LIST VERIFY
// COPY UNPACK HASH SAVE" (medians in ms; LIST is the list written at install and read at
// uninstall, SAVE the writing alone; UNPACK and HASH each timed alone).
int scaleRun(const QString &which)
{
    QTemporaryDir work;
    BenchMachine machine(work.path());
    QList<PhotoshopInstall> one;
    if (!makeMachine(machine, 1, &one))
        return 1;
    const PhotoshopInstall &install = one.first();
    QVector<double> whole;
    QVector<double> removal;
    QVector<double> list;
    QVector<double> verify;
    QVector<double> copy;
    QVector<double> unpack;
    QVector<double> hash;
    QVector<double> save;
    bool ok = true;
    const int runs = qMax(3, Bench::runs() / 2); // a 10,000-file run is slow on a shared disk
    for (int run = 0; run <= runs; ++run) {
        settle();
        const double i = installRun(one, &ok);
        settle();
        const double u = uninstallRun();

        settle();
        const Machine machine(Machine::fromEnvironment()); // as the installer opens it
        InstallWorker worker(machine);
        worker.loadInstalledFiles();
        worker.uninstallInstalledFiles();
        worker.installDependencies();
        const double c = Bench::timeMs([&] {
            ok = worker.installExtension(install, QStringLiteral("extension"),
                                         install.extensionsPath) &&
                 ok;
        });
        const double v = Bench::timeMs([&] { ok = worker.verifyInstalledFiles() && ok; });
        worker.makeUninstall();
        const double written = Bench::timeMs([&] { ok = worker.saveInstalledFilesList() && ok; });
        settle();
        InstallWorker remover(machine);
        const double read = Bench::timeMs([&] { ok = remover.loadInstalledFiles() && ok; });
        remover.uninstallInstalledFiles();
        remover.removeUninstall();
        double p = 0;
        double h = 0;
        ok = unpackAndHash(&p, &h) && ok;
        if (!ok)
            return 1;
        if (run == 0)
            continue;
        whole.append(i);
        removal.append(u);
        list.append(written + read);
        verify.append(v);
        copy.append(c);
        unpack.append(p);
        hash.append(h);
        save.append(written);
    }
    std::printf("%d %f %f %f %f %f %f %f %f\n", Bench::treeSize(unpackedPayload(which)).files,
                Bench::median(whole), Bench::median(removal), Bench::median(list),
                Bench::median(verify), Bench::median(copy), Bench::median(unpack),
                Bench::median(hash), Bench::median(save));
    return 0;
}

int scaleFigures()
{
    struct Figures
    {
        QString which;
        QVector<double> values; // files, install, uninstall, list, verify, copy, unpack, hash, save
        double rss = 0;
        double anon = 0;
        Bench::TreeSize size;
    };
    QVector<Figures> all{{QStringLiteral("large"), {}, 0, 0, {}},
                         {QStringLiteral("many"), {}, 0, 0, {}}};
    for (Figures &figures : all) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("scale-run"), figures.which});
        const QList<QByteArray> fields = child.waitForFinished(1800000) && child.exitCode() == 0
                                             ? child.readAllStandardOutput().trimmed().split(' ')
                                             : QList<QByteArray>();
        if (fields.size() != 9 || !peakGrowth(figures.which, 3, &figures.rss, &figures.anon)) {
            Bench::print(QStringLiteral("B-scale: a %1 run failed").arg(figures.which));
            return 1;
        }
        for (const QByteArray &field : fields)
            figures.values.append(field.toDouble());
        figures.size = Bench::treeSize(unpackedPayload(figures.which));
    }

    const auto perFile = [](const Figures &figures, int step) {
        return figures.values.at(step) / figures.values.at(0) * 1000; // microseconds
    };
    const auto us = [](double value) { return QStringLiteral("%1 us").arg(value, 0, 'f', 1); };
    const QStringList steps{QString(), QStringLiteral("install run"),
                            QStringLiteral("uninstall run"), QStringLiteral("list"),
                            QStringLiteral("verification")};
    double worst = 0;
    QStringList parts;
    for (int step = 1; step <= 4; ++step) {
        const double small = perFile(all.at(0), step);
        const double large = perFile(all.at(1), step);
        worst = std::max(worst, large / small);
        parts.append(QStringLiteral("%1 %2 / %3 (%4)")
                         .arg(steps.at(step), us(small), us(large), Bench::ratio(large / small)));
    }
    Bench::print(QStringLiteral("B-scale per file at %1 / %2 files (%3 / %4): %5 (goal: linear, "
                                "per file at 10,000 <= 1.5x at 2,000: %6)")
                     .arg(all.at(0).size.files)
                     .arg(all.at(1).size.files)
                     .arg(Bench::megabytes(all.at(0).size.bytes),
                          Bench::megabytes(all.at(1).size.bytes), parts.join(QStringLiteral(", ")),
                          Bench::verdict(worst, 1.5)));
    Bench::print(
        QStringLiteral("B-scale memory: an install run's peak adds %1 / %2 resident, %3 "
                       "/ %4 anonymous at %5 / %6 files; largest file %7 / %8 (goal: "
                       "bounded by the largest file, not the file count)")
            .arg(Bench::megabytes(qint64(all.at(0).rss)), Bench::megabytes(qint64(all.at(1).rss)),
                 Bench::megabytes(qint64(all.at(0).anon)), Bench::megabytes(qint64(all.at(1).anon)))
            .arg(all.at(0).size.files)
            .arg(all.at(1).size.files)
            .arg(Bench::megabytes(all.at(0).size.largest),
                 Bench::megabytes(all.at(1).size.largest)));
    const QVector<double> &two = all.at(0).values;
    const double run = two.at(1);
    const double copy = two.at(5);
    const double unpack = two.at(6);
    const double hash = two.at(7);
    const double write = std::max(0.0, copy - hash);
    const double verify = two.at(4);
    const double list = two.at(8);
    const auto share = [run](double part) {
        return QStringLiteral("%1 (%2%)").arg(Bench::ms(part)).arg(part / run * 100, 0, 'f', 0);
    };
    Bench::print(QStringLiteral("  the 2,000-file install run %1: the copy %2, of which hashing "
                                "%3 and writing %4 on the install thread, beside it unpacking %5 "
                                "on the second thread; verification %6; list %7; the rest %8%")
                     .arg(Bench::ms(run), share(copy), share(hash), share(write), share(unpack),
                          share(verify), share(list))
                     .arg(std::max(0.0, run - copy - verify - list) / run * 100, 0, 'f', 0));
    return 0;
}

// The uninstall entry's values as an install writes them, or the entry removed, streamed into
// the registry of that folder as the run does it; false when it was not written.
bool editEntry(const QString &folder, const QString &key, bool remove)
{
    WineRegEdit edit(key);
    if (remove)
        edit.removeKey();
    for (const char *name : {"DisplayName", "DisplayVersion", "Publisher", "UninstallString"})
        edit.setString(QString::fromLatin1(name), QStringLiteral("C:\\ProgramData\\x"));
    edit.setDword(QStringLiteral("EstimatedSize"), 1234);
    return edit.apply(SafeFolder::open(folder), QStringLiteral("system.reg")) ==
           WineRegEdit::Result::Written;
}

// Editing system.reg as an install (the entry written) and an uninstall (the entry removed) edit
// it, against cp of the file and one fdatasync of the copy; at 10 MB also the tree's save, which
// the run made before.
int registryFigure(qint64 bytes)
{
    QTemporaryDir work;
    BenchMachine machine(work.path());
    if (!machine.isValid() || !machine.fillRegistry(bytes)) {
        Bench::print(QStringLiteral("B-registry: cannot make the benchmark machine"));
        return 1;
    }
    const QString path = machine.registryPath();
    const QString folder = QFileInfo(path).path();
    const QString copyPath = work.filePath(QStringLiteral("copy.reg"));
    const WinePrefix prefix(folder);
    // Where and what the install writes; the bytes saved are what counts, not the names.
    const QString key = prefix.wow64Key(
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pellmark"));
    const bool withTree = bytes <= 10000000;
    QVector<double> install;
    QVector<double> uninstall;
    QVector<double> installCpu;
    QVector<double> uninstallCpu;
    QVector<double> treeInstall;
    QVector<double> treeUninstall;
    QVector<double> plain;
    QVector<double> replaced;
    for (int run = 0; run <= Bench::runs(); ++run) {
        bool ok = true;
        settle();
        qint64 cpu = Bench::threadCpuNs();
        const double i = Bench::timeMs([&] { ok = editEntry(folder, key, false); });
        const double ic = (Bench::threadCpuNs() - cpu) / 1e6;
        settle();
        cpu = Bench::threadCpuNs();
        const double u = Bench::timeMs([&] { ok = editEntry(folder, key, true) && ok; });
        const double uc = (Bench::threadCpuNs() - cpu) / 1e6;
        double ti = 0;
        double tu = 0;
        if (withTree) {
            WineRegistry adding;
            if (!ok || !adding.load(path))
                return 1;
            for (const char *name :
                 {"DisplayName", "DisplayVersion", "Publisher", "UninstallString"})
                adding.setString(key, QString::fromLatin1(name),
                                 QStringLiteral("C:\\ProgramData\\x"));
            adding.setDword(key, QStringLiteral("EstimatedSize"), 1234);
            settle();
            ti = Bench::timeMs([&] { ok = adding.save(); });
            WineRegistry removing;
            if (!ok || !removing.load(path) || !removing.removeKey(key))
                return 1;
            settle();
            tu = Bench::timeMs([&] { ok = removing.save(); });
        }
        settle();
        const double c = Bench::runProgram({QStringLiteral("cp"), path, copyPath});
        const double s = Bench::timeMs([&] {
            const int fd = ::open(QFile::encodeName(copyPath).constData(), O_WRONLY | O_CLOEXEC);
            ok = ok && fd >= 0 && fdatasync(fd) == 0;
            if (fd >= 0)
                ::close(fd);
        });
        // The copy put in the file's place, as a save does: the old file's blocks are freed.
        const double r = Bench::timeMs([&] {
            ok = ok && ::rename(QFile::encodeName(copyPath).constData(),
                                QFile::encodeName(path).constData()) == 0;
        });
        if (!ok || c < 0) {
            Bench::print(QStringLiteral("B-registry: an edit failed"));
            return 1;
        }
        if (run == 0)
            continue;
        install.append(i);
        uninstall.append(u);
        installCpu.append(ic);
        uninstallCpu.append(uc);
        treeInstall.append(ti);
        treeUninstall.append(tu);
        plain.append(c + s);
        replaced.append(c + s + r);
    }
    const double theirs = Bench::median(plain);
    const double in = Bench::median(install);
    const double out = Bench::median(uninstall);
    Bench::print(QStringLiteral("B-registry %1 system.reg, streamed: the entry written at install "
                                "%2 (%3), removed at uninstall %4 (%5), vs cp and fdatasync %6 "
                                "(goal <= 1.2x: %7); processor time %8 and %9")
                     .arg(Bench::megabytes(QFileInfo(path).size()), Bench::ms(in),
                          Bench::ratio(in / theirs), Bench::ms(out), Bench::ratio(out / theirs),
                          Bench::ms(theirs), Bench::verdict(std::max(in, out) / theirs, 1.2),
                          Bench::ms(Bench::median(installCpu)),
                          Bench::ms(Bench::median(uninstallCpu))));
    Bench::print(QStringLiteral("  min and max: install %1 to %2, uninstall %3 to %4, cp and "
                                "fdatasync %5 to %6")
                     .arg(Bench::ms(*std::min_element(install.cbegin(), install.cend())),
                          Bench::ms(Bench::maximum(install)),
                          Bench::ms(*std::min_element(uninstall.cbegin(), uninstall.cend())),
                          Bench::ms(Bench::maximum(uninstall)),
                          Bench::ms(*std::min_element(plain.cbegin(), plain.cend())),
                          Bench::ms(Bench::maximum(plain))));
    const double theirsReplaced = Bench::median(replaced);
    Bench::print(QStringLiteral("  vs cp, fdatasync and the copy renamed over the file (which "
                                "frees the old one's blocks, as a save does) %1 (%2 to %3): "
                                "install %4, uninstall %5")
                     .arg(Bench::ms(theirsReplaced),
                          Bench::ms(*std::min_element(replaced.cbegin(), replaced.cend())),
                          Bench::ms(Bench::maximum(replaced)), Bench::ratio(in / theirsReplaced),
                          Bench::ratio(out / theirsReplaced)));
    if (withTree) {
        const double treeIn = Bench::median(treeInstall);
        const double treeOut = Bench::median(treeUninstall);
        Bench::print(
            QStringLiteral("  the tree's save alone (the tree read before it, untimed), as "
                           "runs wrote it before: install %1 (%2), uninstall %3 (%4)")
                .arg(Bench::ms(treeIn), Bench::ratio(treeIn / theirs), Bench::ms(treeOut),
                     Bench::ratio(treeOut / theirs)));
    }
    return 0;
}

int registryFigures()
{
    for (const qint64 bytes : {qint64(10000000), qint64(100000000)}) {
        if (registryFigure(bytes) != 0)
            return 1;
    }
    return 0;
}

// The peak memory an install run of the product's payload adds, with the fixture prefix's small
// registry and with Wine-shaped ones of 3 (a fresh prefix's size), 10 and 100 MB, each copied
// into a fresh process's machine.
int registryMemoryFigure()
{
    QTemporaryDir work;
    QStringList files{QString()};
    for (const qint64 bytes : {qint64(3000000), qint64(10000000), qint64(100000000)}) {
        const QString file = work.filePath(QStringLiteral("system-%1.reg").arg(bytes));
        const QByteArray text = WineShapedRegistry::generate(bytes);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
            Bench::print(QStringLiteral("B-registry memory: cannot write %1").arg(file));
            return 1;
        }
        files.append(file);
    }
    QStringList parts;
    QVector<double> anon;
    for (const QString &file : std::as_const(files)) {
        double rss = 0;
        double growth = 0;
        if (!peakGrowth(QStringLiteral("real"), Bench::runs(), &rss, &growth, file)) {
            Bench::print(QStringLiteral("B-registry memory: an install run failed"));
            return 1;
        }
        anon.append(growth);
        parts.append(QStringLiteral("%1 anonymous (%2 resident) with %3")
                         .arg(Bench::megabytes(qint64(growth)), Bench::megabytes(qint64(rss)),
                              file.isEmpty() ? QStringLiteral("the fixture's small system.reg")
                                             : Bench::megabytes(QFileInfo(file).size())));
    }
    const double added = anon.last() - anon.first();
    Bench::print(
        QStringLiteral("B-registry memory: an install run of the product's payload adds at "
                       "its peak %1; the 100 MB registry adds %2 (goal: a few MB at most, "
                       "<= 4 MB: %3)")
            .arg(parts.join(QStringLiteral(", ")), Bench::megabytes(qint64(added)),
                 Bench::verdict(added, 4e6)));
    return 0;
}

// The installer's unattended install of the product's payload, the process from its start to
// its exit, against cp -r of the payload and sync, which writes the copy to the disk.
int quietFigure()
{
    QTemporaryDir work;
    BenchMachine machine(work.path());
    QList<PhotoshopInstall> one;
    if (!makeMachine(machine, 1, &one)) {
        Bench::print(QStringLiteral("B-quiet: cannot make the benchmark machine"));
        return 1;
    }
    const QString app = QDir(one.first().extensionsPath).filePath(appFolder);
    const QString tree = unpackedPayload(QStringLiteral("real"));
    QVector<double> quiet;
    QVector<double> plain;
    QVector<double> replaced;
    for (int run = 0; run <= Bench::runs(); ++run) {
        settle();
        const double q =
            Bench::runProgram({QStringLiteral(PELLMARK_BENCH_INSTALLER), QStringLiteral("/quiet")});
        const bool installed = QFileInfo::exists(app);
        uninstallRun();
        settle();
        const double c = Bench::runProgram({QStringLiteral("cp"), QStringLiteral("-r"), tree, app});
        const double s = Bench::runProgram({QStringLiteral("sync")});
        const double r = Bench::runProgram({QStringLiteral("rm"), QStringLiteral("-r"), app});
        if (q < 0 || !installed || c < 0 || s < 0 || r < 0) {
            Bench::print(QStringLiteral("B-quiet: a run failed"));
            return 1;
        }
        if (run == 0)
            continue;
        quiet.append(q);
        plain.append(c + s);
        replaced.append(c + s + r);
    }
    const double ours = Bench::median(quiet);
    const double theirs = Bench::median(plain);
    Bench::print(QStringLiteral("B-quiet %1: /quiet install %2 (%3 to %4) vs cp -r and sync %5 (%6 "
                                "to %7) = %8 (goal <= 1.5x: %9)")
                     .arg(describe(QStringLiteral("real")), Bench::ms(ours),
                          Bench::ms(*std::min_element(quiet.cbegin(), quiet.cend())),
                          Bench::ms(Bench::maximum(quiet)), Bench::ms(theirs),
                          Bench::ms(*std::min_element(plain.cbegin(), plain.cend())),
                          Bench::ms(Bench::maximum(plain)), Bench::ratio(ours / theirs),
                          Bench::verdict(ours / theirs, 1.5)));
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    // The window of the stall figure draws offscreen; the engine needs no display at all.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The product logs through this handler, to the home folder the machine sets.
    qInstallMessageHandler(logMessageHandler);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    const QString payload = arguments.value(2, QStringLiteral("large"));
    if (!usePayload(payload)) {
        Bench::print(QStringLiteral("install_bench: unknown payload or unreadable resource file"));
        return 2;
    }
    if (mode == QLatin1String("copy"))
        return copyFigures(payload);
    if (mode == QLatin1String("stall"))
        return stallFigure();
    if (mode == QLatin1String("memory"))
        return memoryFigure();
    if (mode == QLatin1String("memory-run"))
        return memoryRun(arguments.value(3));
    if (mode == QLatin1String("scale"))
        return scaleFigures();
    if (mode == QLatin1String("scale-run"))
        return scaleRun(payload);
    if (mode == QLatin1String("registry"))
        return registryFigures();
    if (mode == QLatin1String("registry-memory"))
        return registryMemoryFigure();
    if (mode == QLatin1String("quiet"))
        return quietFigure();
    Bench::print(QStringLiteral("usage: install_bench copy real|large | stall | memory | scale | "
                                "registry | registry-memory | quiet"));
    return 2;
}
