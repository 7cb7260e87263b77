// Times reading a Wine registry as the installer reads it: once, in a process that has read
// nothing before. A generated file in the shapes Wine writes (10 MB, or the size given in MB),
// or the file given, such as a real prefix's system.reg; every run is a process of its own.
//   registry_bench [MB | system.reg]
//   registry_bench --single system.reg    one read; prints "WALL_NS PROCESSOR_NS"

#include "benchsupport.h"
#include "wineregistry.h"
#include "wineshapedregistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();

    if (arguments.value(1) == QLatin1String("--single")) {
        WineRegistry registry;
        const qint64 cpu = Bench::threadCpuNs();
        const qint64 start = Bench::monotonicNs();
        const bool ok = registry.load(arguments.value(2));
        std::printf("%lld %lld\n", static_cast<long long>(Bench::monotonicNs() - start),
                    static_cast<long long>(Bench::threadCpuNs() - cpu));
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

    const Bench::RegistryRead read = Bench::readRegistry(app.applicationFilePath(), path);
    if (read.wallMs < 0) {
        Bench::print(QStringLiteral("cannot read %1").arg(path));
        return 1;
    }
    const qint64 bytes = QFile(path).size();
    Bench::print(QStringLiteral("registry read: %1 in %2 = %3 MB/s; %4 of processor time = %5 "
                                "MB/s (%6)")
                     .arg(Bench::megabytes(bytes), Bench::ms(read.wallMs))
                     .arg(bytes / 1e6 / (read.wallMs / 1000), 0, 'f', 0)
                     .arg(Bench::ms(read.cpuMs))
                     .arg(bytes / 1e6 / (read.cpuMs / 1000), 0, 'f', 0)
                     .arg(isSize ? QStringLiteral("Wine-shaped") : path));
    return 0;
}
