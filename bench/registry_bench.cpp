// Times reading a Wine registry as the installer reads it: once, in a process that has read
// nothing before, both ways: the query of discovery's keys that the start makes, and the whole
// tree that a run that writes the registry builds. A generated file in the shapes Wine writes
// (10 MB, or the size given in MB), or the file given, such as a real prefix's system.reg;
// every run is a process of its own.
//   registry_bench [MB | system.reg]
//   registry_bench --single system.reg    one read of the tree; prints "WALL_NS PROCESSOR_NS
//                                         MINOR_FAULTS"
//   registry_bench --query system.reg     the same for the query

#include "benchsupport.h"
#include "platform/wine/registry/wineregistry.h"
#include "platform/wine/registry/wineregquery.h"
#include "wineshapedregistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

namespace {

long minorFaults()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();

    const bool query = arguments.value(1) == QLatin1String("--query");
    if (query || arguments.value(1) == QLatin1String("--single")) {
        WineRegistry registry;
        WineRegQuery keys;
        // What discovery asks for: the Photoshop key of both views, with its sub-keys' values.
        keys.ask(QStringLiteral("Software\\Adobe\\Photoshop"), true);
        keys.ask(QStringLiteral("Software\\Wow6432Node\\Adobe\\Photoshop"), true);
        const long faults = minorFaults();
        const qint64 cpu = Bench::threadCpuNs();
        const qint64 start = Bench::monotonicNs();
        const bool ok = query ? keys.load(arguments.value(2)) : registry.load(arguments.value(2));
        const qint64 wall = Bench::monotonicNs() - start;
        const qint64 processor = Bench::threadCpuNs() - cpu;
        std::printf("%lld %lld %ld\n", static_cast<long long>(wall),
                    static_cast<long long>(processor), minorFaults() - faults);
        return ok ? 0 : 1;
    }

    QTemporaryDir dir;
    const QString argument = arguments.value(1, QStringLiteral("10"));
    bool isSize = false;
    const double megabytes = argument.toDouble(&isSize);
    QString path = argument;
    if (isSize) {
        path = dir.filePath(QStringLiteral("system.reg"));
        const QByteArray text = WineShapedRegistry::generate(qint64(megabytes * 1e6));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            Bench::print(QStringLiteral("cannot write %1").arg(path));
            return 1;
        }
    }

    const qint64 bytes = QFile(path).size();
    for (const bool asQuery : {true, false}) {
        const Bench::RegistryRead read =
            Bench::readRegistry(app.applicationFilePath(), path, asQuery);
        if (read.wallMs < 0) {
            Bench::print(QStringLiteral("cannot read %1").arg(path));
            return 1;
        }
        const double throughput = bytes / 1e6 / (read.wallMs / 1000);
        Bench::print(
            QStringLiteral("registry read, %1: %2 in %3 = %4 MB/s%5; %6 of processor time = %7 "
                           "MB/s; %8 page faults (%9)")
                .arg(asQuery ? QStringLiteral("query of discovery's keys")
                             : QStringLiteral("whole tree"),
                     Bench::megabytes(bytes), Bench::ms(read.wallMs))
                .arg(throughput, 0, 'f', 0)
                .arg(asQuery ? QStringLiteral(" (goal >= 2000 MB/s: %1)")
                                   .arg(throughput >= 2000 ? QStringLiteral("met")
                                                           : QStringLiteral("missed"))
                             : QString())
                .arg(Bench::ms(read.cpuMs))
                .arg(bytes / 1e6 / (read.cpuMs / 1000), 0, 'f', 0)
                .arg(read.pageFaults, 0, 'f', 0)
                .arg(isSize ? QStringLiteral("Wine-shaped") : path));
    }
    return 0;
}
