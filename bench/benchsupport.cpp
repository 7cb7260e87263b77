/*
 * Shared helpers for the benchmark programs. Clocks come straight from clock_gettime. Children run
 * through posix_spawnp or QProcess and are timed over runs() plus one discarded warm-up. Results
 * are reduced to medians, and figures are formatted for print. A value of -1 marks failure
 * throughout: median and maximum return it for empty input, ms() prints it as "(failed)", and
 * verdict() counts it as missed.
 */
#include "benchsupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// The process environment handed to posix_spawnp, so children inherit HOME and WINEPREFIX set with
// qputenv.
extern char **environ;

namespace Bench {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to qint64 before scaling, so the nanosecond count does not overflow a
    // 32-bit time_t product.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 threadCpuNs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return qint64(used.tv_sec) * 1000000000 + used.tv_nsec;
}

int runs()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("PELLMARK_BENCH_RUNS", &ok);
    // A setting of 3 gives 5, and an unset or unparsable setting gives 7.
    return ok ? std::max(wanted, 5) : 7;
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    // {4,1,3,2} sorts to {1,2,3,4} and gives (2+3)/2 = 2.5; an odd count takes the single middle
    // value.
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

double maximum(const QVector<double> &values)
{
    return values.isEmpty() ? -1 : *std::max_element(values.cbegin(), values.cend());
}

double runProgram(const QStringList &command)
{
    std::vector<std::string> storage;
    // storage owns the bytes that argv points into, so it must not change size after argv is
    // built.
    for (const QString &part : command)
        storage.push_back(part.toStdString());
    std::vector<char *> argv;
    for (std::string &part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);

    const qint64 start = monotonicNs();
    pid_t pid = 0;
    // Spawn failure returns at once with nothing to wait for.
    if (posix_spawnp(&pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A nonzero exit, or an end by signal, counts as failure just like a failed spawn.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return (monotonicNs() - start) / 1e6;
}

double timeMs(const std::function<void()> &call)
{
    const qint64 start = monotonicNs();
    call();
    return (monotonicNs() - start) / 1e6;
}

RegistryRead readRegistry(const QString &registryBench, const QString &path, bool query)
{
    return readRegistry(registryBench, path,
                        query ? QStringLiteral("--query") : QStringLiteral("--single"));
}

RegistryRead readRegistry(const QString &registryBench, const QString &path, const QString &mode)
{
    QVector<double> wall;
    QVector<double> cpu;
    QVector<double> faults;
    // There are runs()+1 children; the first is discarded. Any failing child makes the whole read
    // return the all -1 default.
    for (int run = 0; run <= runs(); ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(registryBench, {mode, path});
        if (!child.waitForFinished(60000) || child.exitCode() != 0)
            return RegistryRead();
        // The child must print exactly three space-separated numbers: wall nanoseconds, processor
        // nanoseconds and page faults.
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 3)
            return RegistryRead();
        if (run == 0)
            continue; // warm-up
        wall.append(fields.at(0).toLongLong() / 1e6);
        cpu.append(fields.at(1).toLongLong() / 1e6);
        faults.append(fields.at(2).toDouble());
    }
    RegistryRead read;
    read.wallMs = median(wall);
    // wall is never empty here, because runs() is at least 5 and every kept run appended one
    // value.
    read.wallMinMs = *std::min_element(wall.cbegin(), wall.cend());
    read.wallMaxMs = maximum(wall);
    read.cpuMs = median(cpu);
    read.pageFaults = median(faults);
    return read;
}

QString ms(double milliseconds)
{
    if (milliseconds < 0)
        return QStringLiteral("(failed)");
    // 1234 gives "1.23 s", 250.4 gives "250 ms", 12.34 gives "12.3 ms", and 0.5 gives "0.500 ms".
    if (milliseconds >= 1000)
        return QStringLiteral("%1 s").arg(milliseconds / 1000, 0, 'f', 2);
    if (milliseconds >= 100)
        return QStringLiteral("%1 ms").arg(milliseconds, 0, 'f', 0);
    if (milliseconds >= 1)
        return QStringLiteral("%1 ms").arg(milliseconds, 0, 'f', 1);
    return QStringLiteral("%1 ms").arg(milliseconds, 0, 'f', 3);
}

QString megabytes(qint64 bytes)
{
    // Decimal units: 2500 gives "2.5 KB", and 1500000 gives "1.50 MB".
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(bytes / 1000.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / 1e6, 0, 'f', 2);
}

QString ratio(double value)
{
    return QStringLiteral("%1x").arg(value, 0, 'f', 2);
}

QString spread(const QVector<double> &ours, const QVector<double> &theirs)
{
    QVector<double> ratios;
    // Only pairs present in both vectors count, so the shorter vector sets the number of ratios.
    for (int i = 0; i < ours.size() && i < theirs.size(); ++i)
        ratios.append(ours.at(i) / theirs.at(i));
    if (ratios.isEmpty())
        return QStringLiteral("none");
    const auto [low, high] = std::minmax_element(ratios.cbegin(), ratios.cend());
    return QStringLiteral("%1 / %2 / %3 (min / median / max of %4)")
        .arg(ratio(*low), ratio(median(ratios)), ratio(*high))
        .arg(ratios.size());
}

QString verdict(double value, double goal)
{
    return value >= 0 && value <= goal ? QStringLiteral("met") : QStringLiteral("missed");
}

void print(const QString &line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

TreeSize treeSize(const QString &folder)
{
    TreeSize size;
    // Hidden files are counted too; directories themselves add nothing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const qint64 bytes = it.fileInfo().size();
        ++size.files;
        size.bytes += bytes;
        size.largest = std::max(size.largest, bytes);
    }
    return size;
}

qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace Bench
