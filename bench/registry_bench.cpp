// Times reading a Wine registry as the installer reads it: once, in a process that has read
// nothing before, both ways: the query of discovery's keys that the start makes, and the whole
// tree that a run that writes the registry builds. A generated file in the shapes Wine writes
// (10 MB, or the size given in MB), or the file given, such as a real prefix's system.reg;
// every run is a process of its own.
//   registry_bench [MB | system.reg]
//   registry_bench --single system.reg    one read of the tree; prints "WALL_NS PROCESSOR_NS
//                                         MINOR_FAULTS"
//   registry_bench --query system.reg     the same for the query
//   registry_bench --read system.reg      the same for read() of the file through the query's
//                                         buffer: the yardstick
// With valgrind installed, the query's instructions are counted (callgrind), once: the count
// does not change from run to run.

#include "benchsupport.h"
#include "platform/wine/registry/wineregistry.h"
#include "platform/wine/registry/wineregquery.h"
#include "wineshapedregistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long minorFaults()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The file read through a buffer of the query's size, each piece's bytes summed so that the
// reading cannot be left out; false when it cannot be read.
bool readThrough(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<unsigned char> buffer(256 * 1024);
    quint64 sum = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
        for (ssize_t i = 0; i < got; i += 4096)
            sum += buffer[size_t(i)];
    }
    ::close(fd);
    return got == 0 && sum != quint64(-1);
}

// The instructions the query's load of the file takes, as valgrind's callgrind counts them in a
// process of its own; -1 without valgrind or when it fails.
qint64 queryInstructions(const QString &program, const QString &path, const QString &scratch)
{
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (valgrind.isEmpty())
        return -1;
    const QString out = scratch + QStringLiteral("/callgrind.out");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(valgrind, {QStringLiteral("--tool=callgrind"), QStringLiteral("-q"),
                           QStringLiteral("--callgrind-out-file=") + out,
                           QStringLiteral("--collect-atstart=no"),
                           QStringLiteral("--toggle-collect=WineRegQuery::load(QString const&)"),
                           program, QStringLiteral("--query"), path});
    child.readAllStandardOutput();
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("totals:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();

    const bool query = arguments.value(1) == QLatin1String("--query");
    const bool plainRead = arguments.value(1) == QLatin1String("--read");
    if (query || plainRead || arguments.value(1) == QLatin1String("--single")) {
        WineRegistry registry;
        WineRegQuery keys;
        // What discovery asks for: the Photoshop key of both views, with its sub-keys' values.
        keys.ask(QStringLiteral("Software\\Adobe\\Photoshop"), true);
        keys.ask(QStringLiteral("Software\\Wow6432Node\\Adobe\\Photoshop"), true);
        const long faults = minorFaults();
        const qint64 cpu = Bench::threadCpuNs();
        const qint64 start = Bench::monotonicNs();
        const QString path = arguments.value(2);
        const bool ok = plainRead ? readThrough(path)
                        : query   ? keys.load(path)
                                  : registry.load(path);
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
    const QString source = isSize ? QStringLiteral("Wine-shaped") : path;
    const QString program = app.applicationFilePath();
    const auto gbps = [bytes](double ms) { return bytes / 1e6 / ms; };
    // The yardstick first: the same file read() through the same buffer, nothing parsed.
    const Bench::RegistryRead yardstick =
        Bench::readRegistry(program, path, QStringLiteral("--read"));
    const Bench::RegistryRead read = Bench::readRegistry(program, path, true);
    const Bench::RegistryRead tree = Bench::readRegistry(program, path, false);
    if (yardstick.wallMs < 0 || read.wallMs < 0 || tree.wallMs < 0) {
        Bench::print(QStringLiteral("cannot read %1").arg(path));
        return 1;
    }
    const double throughput = gbps(read.wallMs);
    const qint64 instructions = queryInstructions(program, path, dir.path());
    const double perByte = instructions >= 0 ? double(instructions) / double(bytes) : -1;
    Bench::print(
        QStringLiteral("B-registry query %1 (%2, %3 compares): %4 GB/s (%5 to %6), %7 in %8; "
                       "read() of the file %9 GB/s, the query at %10 of it (goal >= 4 GB/s: %11)")
            .arg(Bench::megabytes(bytes), source,
                 QLatin1String(WineRegScan::name(WineRegScan::best())))
            .arg(throughput, 0, 'f', 2)
            .arg(gbps(read.wallMaxMs), 0, 'f', 2)
            .arg(gbps(read.wallMinMs), 0, 'f', 2)
            .arg(Bench::megabytes(bytes), Bench::ms(read.wallMs))
            .arg(gbps(yardstick.wallMs), 0, 'f', 2)
            .arg(Bench::ratio(throughput / gbps(yardstick.wallMs)),
                 throughput >= 4 ? QStringLiteral("met") : QStringLiteral("missed")));
    Bench::print(
        QStringLiteral("  %1 instructions per byte (goal <= 1.5: %2); processor time %3 = %4 GB/s; "
                       "%5 page faults")
            .arg(perByte >= 0 ? QString::number(perByte, 'f', 2) : QStringLiteral("(no valgrind:)"),
                 perByte >= 0 ? Bench::verdict(perByte, 1.5) : QStringLiteral("not counted"),
                 Bench::ms(read.cpuMs))
            .arg(gbps(read.cpuMs), 0, 'f', 2)
            .arg(read.pageFaults, 0, 'f', 0));
    Bench::print(
        QStringLiteral(
            "  the whole tree (which runs no longer build; tests compare with it): %1 GB/s (%2), "
            "%3 page faults")
            .arg(gbps(tree.wallMs), 0, 'f', 2)
            .arg(Bench::ms(tree.wallMs))
            .arg(tree.pageFaults, 0, 'f', 0));
    return 0;
}
