#include "fuzzworkspace.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

FuzzWorkspace::FuzzWorkspace()
{
    qInstallMessageHandler(discardMessage);
    check(dir.isValid(), "cannot make the private folder below TMPDIR");
}

FuzzWorkspace &FuzzWorkspace::instance()
{
    static FuzzWorkspace workspace;
    return workspace;
}

QString FuzzWorkspace::path(const QString &name) const
{
    return dir.filePath(name);
}

QString FuzzWorkspace::write(const QString &name, const uint8_t *data, size_t size) const
{
    const QString file = path(name);
    QFile out(file);
    const auto length = qint64(size);
    check(out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
              out.write(reinterpret_cast<const char *>(data), length) == length,
          "cannot write the input into the private folder");
    return file;
}

void FuzzWorkspace::check(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "Fuzz check failed: %s\n", what);
    std::abort();
}
