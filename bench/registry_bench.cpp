// Times reading a Wine registry: a generated one in the shapes Wine writes (10 MB, or the size
// given in MB), or the file given, such as a real prefix's system.reg.
//   registry_bench [MB | system.reg]

#include "benchsupport.h"
#include "wineregistry.h"
#include "wineshapedregistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    const QString argument = app.arguments().value(1, QStringLiteral("10"));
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

    QVector<double> loads;
    QVector<double> cpu;
    for (int run = 0; run <= Bench::runs(); ++run) {
        WineRegistry registry;
        bool ok = false;
        const qint64 cpuStart = Bench::threadCpuNs();
        const double ms = Bench::timeMs([&] { ok = registry.load(path); });
        const double cpuMs = (Bench::threadCpuNs() - cpuStart) / 1e6;
        if (!ok) {
            Bench::print(QStringLiteral("cannot read %1").arg(path));
            return 1;
        }
        if (run > 0) {
            loads.append(ms);
            cpu.append(cpuMs);
        }
    }
    const qint64 bytes = QFile(path).size();
    const double load = Bench::median(loads);
    const double used = Bench::median(cpu);
    Bench::print(QStringLiteral("registry read: %1 in %2 = %3 MB/s; %4 of processor time = %5 "
                                "MB/s (%6)")
                     .arg(Bench::megabytes(bytes), Bench::ms(load))
                     .arg(bytes / 1e6 / (load / 1000), 0, 'f', 0)
                     .arg(Bench::ms(used))
                     .arg(bytes / 1e6 / (used / 1000), 0, 'f', 0)
                     .arg(isSize ? QStringLiteral("Wine-shaped") : path));
    return 0;
}
