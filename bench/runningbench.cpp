// B-running: the running-Photoshop check, per call, with 300 processes on the machine. Adds
// sleeping children until /proc lists 300 processes, times the check, then ends the children.
//   running_bench [PROCESSES]

#include "benchsupport.h"
#include "platform/machine.h"
#include "platform/wine/photoshoputil.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

int processCount()
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        count += isPid;
    }
    return count;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int wanted = app.arguments().value(1, QStringLiteral("300")).toInt();

    std::vector<pid_t> children;
    char sleep[] = "sleep";
    char seconds[] = "600";
    char *arguments[] = {sleep, seconds, nullptr};
    for (int missing = wanted - processCount(); missing > 0; --missing) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, sleep, nullptr, nullptr, arguments, environ) != 0)
            break;
        children.push_back(pid);
    }
    const int processes = processCount();

    const Machine machine(Machine::fromEnvironment()); // as the installer opens it
    PhotoshopUtil util(machine);
    QVector<double> calls;
    bool running = false;
    for (int i = 0; i < 3 + 10 * Bench::runs(); ++i) {
        const double call = Bench::timeMs([&] { running = util.isPhotoshopRunning(); });
        if (i >= 3)
            calls.append(call);
    }

    for (pid_t child : children)
        kill(child, SIGTERM);
    for (pid_t child : children)
        waitpid(child, nullptr, 0);

    const double median = Bench::median(calls);
    Bench::print(QStringLiteral("B-running: %1 per check with %2 processes (median of %3 calls, "
                                "slowest %4; goal <= 10 ms: %5; Photoshop %6)")
                     .arg(Bench::ms(median))
                     .arg(processes)
                     .arg(calls.size())
                     .arg(Bench::ms(Bench::maximum(calls)), Bench::verdict(median, 10),
                          running ? QStringLiteral("running") : QStringLiteral("not running")));
    return 0;
}
