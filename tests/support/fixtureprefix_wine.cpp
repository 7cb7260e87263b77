/*
 * On Linux the fixture builds a minimal Wine prefix on disk. Drive C is the folder drive_c,
 * reached through the dosdevices/c: link, and the machine registry is the text file system.reg.
 * Writes append key blocks to that file. Each read parses the whole file with WineRegistry and
 * maps the key through registryKey for the requested view. A prefix counts as valid only once
 * system.reg exists, which create ensures by writing its header.
 */
#include "fixtureprefix.h"

#include "photoshop/basephotoshoputil.h"
#include "platform/wine/registry/wineregistry.h"
#include "platform/wine/wineprefix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <sys/stat.h>

namespace {

// Registry text as Wine escapes it; enough for any string a test uses.
QByteArray escaped(const QString &text)
{
    // A backslash or double quote gets a backslash before it. Characters outside printable ASCII
    // become "\x" and four hex digits, so U+00E9 is written as \x00e9.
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
    : temporary(std::make_unique<QTemporaryDir>())
    , wide(is64Bit)
{
    // When the temporary folder cannot be made, root stays empty and isValid is false.
    if (!temporary->isValid())
        return;
    root = temporary->path();
    create();
}

FixturePrefix::FixturePrefix(const QString &folder, bool is64Bit)
    : root(QDir(folder).absolutePath())
    , wide(is64Bit)
{
    // An existing registry decides the architecture and overrides is64Bit. If the folder cannot be
    // made, no system.reg is written and the fixture stays invalid.
    if (QFileInfo(registryPath()).isFile())
        wide = WinePrefix(root).is64Bit();
    else if (QDir().mkpath(root))
        create();
}

FixturePrefix::~FixturePrefix() = default;

const Machine &FixturePrefix::nowhere()
{
    static const Machine none{QString()};
    return none;
}

const Machine &FixturePrefix::machine() const
{
    // Opened once the test has made what it needs: a machine holds its folders from then on.
    if (!opened)
        opened = std::make_unique<Machine>(root);
    return *opened;
}

// What Wine's own first start leaves that the installer looks at: drive C, the user's and the
// machine's data folders and a registry of the prefix's architecture.
void FixturePrefix::create()
{
    // The machine's folders as an administrator keeps them, whatever the caller's umask: an
    // elevated run refuses a machine others could change.
    const mode_t umaskBefore = ::umask(022);
    // The guard restores the caller's umask when create returns, on every path out.
    const auto restore = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    struct stat status = {};
    if (::stat(QFile::encodeName(root).constData(), &status) == 0)
        ::chmod(QFile::encodeName(root).constData(), status.st_mode & 07755);
    const QDir dir(root);
    dir.mkpath(QStringLiteral("dosdevices"));
    // The link target is relative to dosdevices, so it resolves to drive_c inside root, whatever
    // folder root is.
    QFile::link(QStringLiteral("../drive_c"), dir.filePath(QStringLiteral("dosdevices/c:")));
    // makeFolder creates drive_c itself on the way, through hostPath and mkpath.
    makeFolder(QStringLiteral("C:\\users\\%1\\AppData\\Roaming").arg(WinePrefix::userName()));
    makeFolder(QStringLiteral("C:\\ProgramData"));
    makeFolder(QStringLiteral("C:\\Program Files"));
    // Wine's first start makes the 32-bit programs' Common Files folder too.
    makeFolder(wide ? QStringLiteral("C:\\Program Files (x86)\\Common Files")
                    : QStringLiteral("C:\\Program Files\\Common Files"));
    // Opening in append mode creates system.reg, so this header is the file's first text; from
    // here on isValid holds.
    appendRegistryText(QByteArray("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                                  "#arch=") +
                       (wide ? "win64" : "win32") + '\n');
}

bool FixturePrefix::isValid() const
{
    return !root.isEmpty() && QFileInfo(registryPath()).isFile();
}

QString FixturePrefix::path() const
{
    return root;
}

QString FixturePrefix::registryPath() const
{
    return QDir(root).filePath(QStringLiteral("system.reg"));
}

bool FixturePrefix::is64Bit() const
{
    return wide;
}

QString FixturePrefix::hostPath(const QString &windowsPath) const
{
    if (!windowsPath.startsWith(QLatin1String("C:\\"), Qt::CaseInsensitive))
        return QString();
    // "C:\" is dropped and the rest is mapped under drive_c: "C:\ProgramData\X" becomes
    // root/drive_c/ProgramData/X.
    QString relative = windowsPath.mid(3);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QDir(root).filePath(QStringLiteral("drive_c/") + relative));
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
    // The value is written as eight hex digits, so 255 gives dword:000000ff.
    return appendRegistryText("\n[" + escaped(key) + "] 1700000000\n\"" + escaped(name) +
                              "\"=dword:" + QByteArray::number(value, 16).rightJustified(8, '0') +
                              "\n");
}

bool FixturePrefix::appendRegistryText(const QByteArray &text)
{
    QFile file(registryPath());
    // An empty root means no prefix was made, so nothing is written to a bare "system.reg"
    // relative to the working directory.
    return !root.isEmpty() && file.open(QIODevice::Append) && file.write(text) == text.size();
}

bool FixturePrefix::readRegistryString(quint32 view, const QString &key, const QString &name,
                                       QString *value) const
{
    WineRegistry machine;
    WineRegistry::Value data;
    // Writes store keys as a 64-bit program names them, so reads map the key through registryKey;
    // a 32-bit view on a 64-bit prefix reads under Software\Wow6432Node. The data is UTF-16, so
    // size / 2 units are read and the text is cut at the first null.
    if (!machine.load(registryPath()) || !machine.value(registryKey(view, key), name, &data) ||
        data.type != WineRegistry::String)
        return false;
    *value = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.data.constData()),
                                data.data.size() / 2)
                 .section(QChar(0), 0, 0);
    return true;
}

bool FixturePrefix::readRegistryDword(quint32 view, const QString &key, const QString &name,
                                      quint32 *value) const
{
    WineRegistry machine;
    WineRegistry::Value data;
    // Exactly four bytes are required, and they are read as little-endian.
    if (!machine.load(registryPath()) || !machine.value(registryKey(view, key), name, &data) ||
        data.type != WineRegistry::DWord || data.data.size() != 4)
        return false;
    *value = qFromLittleEndian<quint32>(data.data.constData());
    return true;
}

bool FixturePrefix::hasRegistryKey(quint32 view, const QString &key) const
{
    WineRegistry machine;
    // The file is parsed anew on each call, so every value appended since is seen.
    return machine.load(registryPath()) && machine.hasKey(registryKey(view, key));
}
