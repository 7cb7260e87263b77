#include "fixtureprefix.h"

#include "basephotoshoputil.h"
#include "wineprefix.h"
#include "wineregistry.h"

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
    : hadPrefix(qEnvironmentVariableIsSet("WINEPREFIX"))
    , previousPrefix(qgetenv("WINEPREFIX"))
    , wide(is64Bit)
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

bool FixturePrefix::makeFolder(const QString &windowsPath)
{
    const QString path = hostPath(windowsPath);
    return !path.isEmpty() && QDir().mkpath(path);
}

QString FixturePrefix::appDataPath() const
{
    return hostPath(QStringLiteral("C:\\users\\%1\\AppData\\Roaming").arg(WinePrefix::userName()));
}

bool FixturePrefix::setRegistryString(const QString &key, const QString &name, const QString &value)
{
    // A second key line for the same key adds to it, as when Wine reads the file.
    return appendRegistryText("\n[" + escaped(key) + "] 1700000000\n\"" + escaped(name) + "\"=\"" +
                              escaped(value) + "\"\n");
}

bool FixturePrefix::setRegistryDword(const QString &key, const QString &name, quint32 value)
{
    return appendRegistryText("\n[" + escaped(key) + "] 1700000000\n\"" + escaped(name) +
                              "\"=dword:" + QByteArray::number(value, 16).rightJustified(8, '0') +
                              "\n");
}

bool FixturePrefix::appendRegistryText(const QByteArray &text)
{
    QFile file(dir.filePath(QStringLiteral("system.reg")));
    return dir.isValid() && file.open(QIODevice::Append) && file.write(text) == text.size();
}

bool FixturePrefix::readRegistryString(quint32 view, const QString &key, const QString &name,
                                       QString *value) const
{
    WineRegistry machine;
    WineRegistry::Value data;
    if (!machine.load(dir.filePath(QStringLiteral("system.reg"))) ||
        !machine.value(registryKey(view, key), name, &data) || data.type != WineRegistry::String)
        return false;
    *value = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.data.constData()),
                                data.data.size() / 2)
                 .section(QChar(0), 0, 0);
    return true;
}

bool FixturePrefix::hasRegistryKey(quint32 view, const QString &key) const
{
    WineRegistry machine;
    return machine.load(dir.filePath(QStringLiteral("system.reg"))) &&
           machine.hasKey(registryKey(view, key));
}
