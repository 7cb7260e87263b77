#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// What the benchmark programs share: clocks, child processes, medians and the lines they print.
// Every figure is a median of several runs after a warm-up; nothing here judges a time.
namespace Bench {

// CLOCK_MONOTONIC in nanoseconds: comparable between processes of this machine.
qint64 monotonicNs();

// This thread's processor time in nanoseconds: unlike the clock, it does not count the time
// the thread waited while other processes ran.
qint64 threadCpuNs();

// How many measured runs per figure: PELLMARK_BENCH_RUNS, at least 5 (default 7).
int runs();

double median(QVector<double> values);
double maximum(const QVector<double> &values);

// Runs a program (looked up on PATH) with its arguments and waits for it; the wall time in
// milliseconds from before the spawn to after the wait, or -1 when it failed.
double runProgram(const QStringList &command);

// Milliseconds that a call takes.
double timeMs(const std::function<void()> &call);

// Medians of reading a registry file once in a fresh process each time ("registry_bench
// --single FILE" of the program given, or "--query FILE": discovery's keys only; or another
// mode of it), in milliseconds, with the fastest and slowest wall time; -1 when a read failed.
// Page faults: the read's minor faults (getrusage).
struct RegistryRead
{
    double wallMs = -1;
    double wallMinMs = -1;
    double wallMaxMs = -1;
    double cpuMs = -1;
    double pageFaults = -1;
};
RegistryRead readRegistry(const QString &registryBench, const QString &path, bool query = false);
RegistryRead readRegistry(const QString &registryBench, const QString &path, const QString &mode);

// "12.3 ms", "1.2 s", with the precision a reader needs.
QString ms(double milliseconds);
QString megabytes(qint64 bytes);
QString ratio(double value);
// The ratios of the runs taken side by side, ours[i] / theirs[i]: "min / median / max".
QString spread(const QVector<double> &ours, const QVector<double> &theirs);
// "met" or "missed" for a figure that must not exceed its goal.
QString verdict(double value, double goal);

// Prints one figure line and flushes it, so that a slow figure shows while the next runs.
void print(const QString &line);

// Total size and count of the regular files below a folder, and the largest of them.
struct TreeSize
{
    int files = 0;
    qint64 bytes = 0;
    qint64 largest = 0;
};
TreeSize treeSize(const QString &folder);

// Peak and current memory of this process from /proc/self/status, in bytes (VmHWM, VmRSS,
// RssAnon); -1 where the kernel does not say.
qint64 statusBytes(const char *field);

} // namespace Bench
