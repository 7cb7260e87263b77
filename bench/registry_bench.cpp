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
    for (int run = 0; run <= Bench::runs(); ++run) {
        WineRegistry registry;
        bool ok = false;
        const double ms = Bench::timeMs([&] { ok = registry.load(path); });
        if (!ok) {
            Bench::print(QStringLiteral("cannot read %1").arg(path));
            return 1;
        }
        if (run > 0)
            loads.append(ms);
    }
    const qint64 bytes = QFile(path).size();
    const double load = Bench::median(loads);
    Bench::print(QStringLiteral("registry read: %1 in %2 = %3 MB/s (%4)")
                     .arg(Bench::megabytes(bytes), Bench::ms(load))
                     .arg(bytes / 1e6 / (load / 1000), 0, 'f', 0)
                     .arg(isSize ? QStringLiteral("Wine-shaped") : path));
    return 0;
}
