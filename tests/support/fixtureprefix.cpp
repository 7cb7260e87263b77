#include "fixtureprefix.h"

#include "basephotoshoputil.h"
#include "pewriter.h"
#include "wineprefix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Registry text as Wine escapes it; enough for any string a test uses.
QByteArray escaped(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        const ushort unit = c.unicode();
        if (unit == '\\' || unit == '"')
            out += '\\';
        if (unit >= 32 && unit < 127)
            out += char(unit);
        else
            out += "\\x" + QByteArray::number(unit, 16).rightJustified(4, '0');
    }
    return out;
}

} // namespace

FixturePrefix::FixturePrefix(bool is64Bit)
    : wide(is64Bit)
    , hadPrefix(qEnvironmentVariableIsSet("WINEPREFIX"))
    , previousPrefix(qgetenv("WINEPREFIX"))
{
    if (!dir.isValid())
        return;
    const QDir root(dir.path());
    root.mkpath(QStringLiteral("dosdevices"));
    QFile::link(QStringLiteral("../drive_c"), root.filePath(QStringLiteral("dosdevices/c:")));
    makeFolder(QStringLiteral("C:\\users\\%1\\AppData\\Roaming").arg(WinePrefix::userName()));
    makeFolder(QStringLiteral("C:\\ProgramData"));
    makeFolder(QStringLiteral("C:\\Program Files"));
    if (wide)
        makeFolder(QStringLiteral("C:\\Program Files (x86)"));
    appendRegistryText(QByteArray("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                                  "#arch=") +
                       (wide ? "win64" : "win32") + '\n');
    qputenv("WINEPREFIX", dir.path().toLocal8Bit());
}

FixturePrefix::~FixturePrefix()
{
    if (hadPrefix)
        qputenv("WINEPREFIX", previousPrefix);
    else
        qunsetenv("WINEPREFIX");
}

bool FixturePrefix::isValid() const
{
    return dir.isValid() && QFileInfo(dir.filePath(QStringLiteral("system.reg"))).isFile();
}

QString FixturePrefix::path() const
{
    return dir.path();
}

bool FixturePrefix::is64Bit() const
{
    return wide;
}

QString FixturePrefix::hostPath(const QString &windowsPath) const
{
    if (!windowsPath.startsWith(QLatin1String("C:\\"), Qt::CaseInsensitive))
        return QString();
    QString relative = windowsPath.mid(3);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(dir.filePath(QStringLiteral("drive_c/") + relative));
}

QString FixturePrefix::appDataPath() const
{
    return hostPath(QStringLiteral("C:\\users\\%1\\AppData\\Roaming").arg(WinePrefix::userName()));
}

bool FixturePrefix::writeFile(const QString &windowsPath, const QByteArray &content)
{
    const QString path = hostPath(windowsPath);
    QFile file(path);
    return !path.isEmpty() && QFileInfo(path).dir().mkpath(QStringLiteral(".")) &&
           file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool FixturePrefix::makeFolder(const QString &windowsPath)
{
    const QString path = hostPath(windowsPath);
    return !path.isEmpty() && QDir().mkpath(path);
}

QString FixturePrefix::photoshopKey(quint32 view, const QString &subKey) const
{
    const bool redirected = wide && view != BasePhotoshopUtil::View64Key;
    return QStringLiteral("Software\\%1Adobe\\Photoshop\\%2")
        .arg(redirected ? QStringLiteral("Wow6432Node\\") : QString(), subKey);
}

bool FixturePrefix::setRegistryString(const QString &key, const QString &name, const QString &value)
{
    // A second key line for the same key adds to it, as when Wine reads the file.
    return appendRegistryText("\n[" + escaped(key) + "] 1700000000\n\"" + escaped(name) + "\"=\"" +
                              escaped(value) + "\"\n");
}

bool FixturePrefix::appendRegistryText(const QByteArray &text)
{
    QFile file(dir.filePath(QStringLiteral("system.reg")));
    return dir.isValid() && file.open(QIODevice::Append) && file.write(text) == text.size();
}

bool FixturePrefix::addPhotoshop(quint32 view, const QString &subKey, const QString &windowsFolder,
                                 int major, int minor, bool is64Bit, Options options)
{
    QString folder = windowsFolder;
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    const QString key = photoshopKey(view, subKey);
    bool ok = makeFolder(folder + QStringLiteral("\\Plug-ins")) &&
              setRegistryString(key, QStringLiteral("ApplicationPath"), windowsFolder);
    if (!options.testFlag(WithoutPluginPath))
        ok = ok && setRegistryString(key, QStringLiteral("PluginPath"),
                                     folder + QStringLiteral("\\Plug-ins"));
    if (!options.testFlag(WithoutExecutable)) {
        PeWriter::Options exe;
        exe.is64Bit = is64Bit;
        exe.major = major;
        exe.minor = minor;
        ok = ok && writeFile(folder + QStringLiteral("\\Photoshop.exe"), PeWriter::build(exe));
    }
    return ok;
}
