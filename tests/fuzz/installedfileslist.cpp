// The installed-files list on any bytes: the reader takes exactly the lines that are not blank,
// each whole, and the writer's list reads back as the same set of paths (but for a path that
// ends in a carriage return, which the format cannot hold: it reads back without it).
#include "fakeinstallworker.h"
#include "fuzzworkspace.h"
#include "system/safefolder.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    FuzzWorkspace::check(file.open(QIODevice::ReadOnly), "cannot read the written list back");
    return file.readAll();
}

// What the reader must take: every line (a carriage return before its line feed dropped) that
// is not blank, whole, as UTF-8 when it is UTF-8 and in the local 8-bit encoding otherwise.
QSet<QString> expectedPaths(const QByteArray &input)
{
    QSet<QString> paths;
    for (QByteArray line : input.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const QString text = QString::fromUtf8(line.constData(), int(line.size()));
        paths.insert(text.toUtf8() == line
                         ? text
                         : QString::fromLocal8Bit(line.constData(), int(line.size())));
    }
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzWorkspace &workspace = FuzzWorkspace::instance();
    static const QString folder = [&] {
        const QString path = workspace.path(QStringLiteral("data"));
        FuzzWorkspace::check(QDir().mkpath(path), "cannot make the data folder");
        return path;
    }();
    static FakeInstallWorker worker(folder);
    const QString list = QDir(folder).filePath(QStringLiteral("files.txt"));
    workspace.write(QStringLiteral("data/files.txt"), data, size);

    worker.installedFiles.clear();
    const bool read = worker.loadInstalledFilesList(SafeFolder::open(folder));
    if (qint64(size) > BaseInstallWorker::maximumListSize) {
        FuzzWorkspace::check(!read && worker.unreadableList, "a list too large is read");
        return 0;
    }
    FuzzWorkspace::check(read, "a readable list fails");
    const QSet<QString> loaded = worker.installedFiles;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    FuzzWorkspace::check(loaded == expectedPaths(input), "the paths read are not the lines");

    // The writer: one UTF-8 line per path, each ending in a line feed, nothing else.
    FuzzWorkspace::check(worker.saveInstalledFilesList(), "the list cannot be written");
    const QByteArray written = readAll(list);
    FuzzWorkspace::check(written.isEmpty() || written.endsWith('\n'), "the last line has no end");
    QList<QByteArray> lines = written.split('\n');
    lines.removeLast();
    FuzzWorkspace::check(lines.size() == loaded.size(), "not one line per path");
    QStringList paths;
    for (const QByteArray &line : std::as_const(lines))
        paths.append(QString::fromUtf8(line.constData(), int(line.size())));
    FuzzWorkspace::check(QSet<QString>(paths.cbegin(), paths.cend()) == loaded,
                         "the written lines are not the loaded paths");

    // What the writer wrote, the reader reads back as the same set.
    worker.installedFiles.clear();
    FuzzWorkspace::check(worker.loadInstalledFilesList(SafeFolder::open(folder)),
                         "the written list fails");
    QSet<QString> readBack;
    for (const QString &path : loaded)
        readBack.insert(path.endsWith(QLatin1Char('\r')) ? path.chopped(1) : path);
    FuzzWorkspace::check(worker.installedFiles == readBack,
                         "the written list reads back otherwise");
    return 0;
}
