// Times reading a Wine registry of a real prefix's size: a generated one, or the file given.
//   registry_bench [system.reg]

#include "wineregistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// About 3 MB in the shapes Wine writes: several values per key, wrapped hex, escapes.
QByteArray generatedRegistry(int keys)
{
    QByteArray text =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
    for (int i = 0; i < keys; ++i) {
        text += "\n[Software\\\\Vendor" + QByteArray::number(i / 100) + "\\\\Product" +
                QByteArray::number(i % 100) + "\\\\Settings] 1700000000\n#time=1d9a0b0c0d0e0f0\n";
        text += "\"Path\"=\"C:\\\\Program Files\\\\Vendor\\\\caf\\xe9\\\\bin\"\n";
        text += "\"Count\"=dword:0000000a\n";
        text += "\"Expand\"=str(2):\"%SystemRoot%\\\\system32\"\n";
        text +=
            "\"Blob\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n"
            "  18,19,1a,1b,1c\n";
    }
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    QTemporaryDir dir;
    QString path = app.arguments().value(1);
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("system.reg"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(generatedRegistry(24000)) < 0) {
            out << "cannot write " << path << '\n';
            return 1;
        }
    }

    QElapsedTimer timer;
    timer.start();
    WineRegistry registry;
    if (!registry.load(path)) {
        out << "cannot read " << path << '\n';
        return 1;
    }
    const qint64 loaded = timer.elapsed();
    const QStringList vendors = registry.subKeys(QStringLiteral("Software"));
    WineRegistry::Value value;
    int found = 0;
    for (const QString &vendor : vendors)
        found += registry.value(QStringLiteral("Software\\%1\\Product7\\Settings").arg(vendor),
                                QStringLiteral("path"), &value);
    const qint64 queried = timer.elapsed() - loaded;

    out << QFile(path).size() / 1024 << " KiB read in " << loaded << " ms; " << vendors.size()
        << " keys under Software, " << found << " values looked up in " << queried << " ms\n";
    return 0;
}
