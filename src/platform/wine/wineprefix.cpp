#include "platform/wine/wineprefix.h"

#include "system/hostfile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The header of system.reg is a few lines; a file without a key in this much is no registry.
constexpr int maxHeaderLines = 64;
constexpr int headerLineBytes = 256;

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The entry of folder named name, exactly if it exists, else without regard to letter case.
QString findEntry(const QString &folder, const QString &name)
{
    if (QFileInfo::exists(joined(folder, name)))
        return name;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return QString();
}

} // namespace

QString WinePrefix::defaultPath()
{
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    return prefix.isEmpty() ? QDir::home().filePath(QStringLiteral(".wine")) : prefix;
}

WinePrefix::WinePrefix(const QString &path)
    : root(path)
{}

QString WinePrefix::path() const
{
    return root;
}

bool WinePrefix::exists() const
{
    return QFileInfo(systemRegistryPath()).isFile();
}

QString WinePrefix::systemRegistryPath() const
{
    return QDir(root).filePath(QStringLiteral("system.reg"));
}

bool WinePrefix::is64Bit() const
{
    // Only the header is looked at; a named pipe or device there must not hold the installer.
    QByteArray start;
    if (HostFile::readStart(systemRegistryPath(), qint64(maxHeaderLines) * headerLineBytes,
                            &start) != HostFile::Result::Ok)
        return false;
    QBuffer file(&start);
    file.open(QIODevice::ReadOnly);
    for (int line = 0; line < maxHeaderLines && !file.atEnd(); ++line) {
        const QByteArray text = file.readLine(headerLineBytes).trimmed();
        if (text.startsWith('['))
            break;
        if (text.startsWith("#arch="))
            return text.mid(6) == "win64";
    }
    return false;
}

QString WinePrefix::wow64Key(const QString &key) const
{
    return mapWow64Key(key, [this] { return is64Bit(); });
}

QString WinePrefix::wow64Key(const QString &key, bool prefixIs64Bit)
{
    return mapWow64Key(key, [prefixIs64Bit] { return prefixIs64Bit; });
}

template<typename Is64Bit> QString WinePrefix::mapWow64Key(const QString &key, Is64Bit &&is64Bit)
{
    const QString software = QStringLiteral("Software");
    const QString node = QStringLiteral("Wow6432Node");
    const QStringList parts = key.split(QLatin1Char('\\'));
    if (parts.first().compare(software, Qt::CaseInsensitive) != 0 ||
        (parts.size() > 1 && parts.at(1).compare(node, Qt::CaseInsensitive) == 0) || !is64Bit())
        return key;
    QStringList mapped = parts;
    mapped.insert(1, node);
    if (mapped.last().isEmpty())
        mapped.removeLast();
    return mapped.join(QLatin1Char('\\'));
}

QString WinePrefix::driveFolder(QChar letter) const
{
    const QFileInfo device(QDir(root).filePath(QStringLiteral("dosdevices/%1:").arg(letter)));
    QString folder;
    if (device.isSymLink())
        folder = QDir::cleanPath(device.symLinkTarget());
    else if (device.isDir())
        folder = device.absoluteFilePath();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

QString WinePrefix::hostPath(const QString &windowsPath) const
{
    // Only "X:\..." is absolute: "X:" alone and "X:name" depend on the drive's current folder,
    // and UNC paths name no drive.
    if (windowsPath.size() < 3 || windowsPath.at(1) != QLatin1Char(':') ||
        (windowsPath.at(2) != QLatin1Char('\\') && windowsPath.at(2) != QLatin1Char('/')))
        return QString();
    const QChar letter = windowsPath.at(0).toLower();
    if (letter < QLatin1Char('a') || letter > QLatin1Char('z'))
        return QString();
    QString path = driveFolder(letter);
    if (path.isEmpty())
        return QString();

    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    const QStringList parts = windowsPath.mid(3).split(separators, Qt::SkipEmptyParts);
    bool onDisk = true;
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
        QString entry;
        if (onDisk)
            entry = findEntry(path, part);
        if (entry.isEmpty()) {
            onDisk = false;
            entry = part;
        }
        path = joined(path, entry);
    }
    return path;
}

QString WinePrefix::windowsPath(const QString &hostPath) const
{
    if (QDir::isRelativePath(hostPath))
        return QString();
    const QString path = QDir::cleanPath(hostPath);

    // The drive whose folder holds the path most closely ("c:" before "z:", which is "/").
    QChar bestLetter;
    QString bestFolder;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const QString folder = driveFolder(QLatin1Char(letter));
        if (folder.isEmpty() || folder.size() <= bestFolder.size())
            continue;
        if (path == folder || path.startsWith(joined(folder, QString()))) {
            bestLetter = QLatin1Char(letter);
            bestFolder = folder;
        }
    }
    if (bestFolder.isEmpty())
        return QString();
    QString rest = path.mid(bestFolder.size());
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("%1:\\%2").arg(bestLetter.toUpper(), rest);
}

QString WinePrefix::userName()
{
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty())
        return user;
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

uint WinePrefix::userId()
{
    struct stat status = {};
    if (stat(QFile::encodeName(defaultPath()).constData(), &status) == 0)
        return status.st_uid;
    return geteuid();
}

QString WinePrefix::appDataPath() const
{
    return QStringLiteral("C:\\users\\%1\\AppData\\Roaming").arg(userName());
}

QString WinePrefix::programDataPath() const
{
    return QStringLiteral("C:\\ProgramData");
}

QString WinePrefix::programFilesPath() const
{
    return QStringLiteral("C:\\Program Files");
}

QString WinePrefix::commonFilesPath() const
{
    return is64Bit() ? QStringLiteral("C:\\Program Files (x86)\\Common Files")
                     : QStringLiteral("C:\\Program Files\\Common Files");
}
