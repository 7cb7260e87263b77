/*
 * Resolves a Wine prefix on the host. The constructor opens the prefix, its dosdevices folder and
 * then drive C through openDriveC(), which leaves either an open driveC or a driveCRefusal text
 * that later methods read. Windows paths are mapped to host paths and back through the dosdevices
 * entries, and is64Bit() rereads the head of system.reg on each call for wow64Key() and
 * commonFilesPath(). For an administrator's process, machineRefusal() checks the prefix, drive C,
 * its machine-wide folders and system.reg, and openBase() turns AppData or Common Files into a
 * BaseFolder.
 */
#include "platform/wine/wineprefix.h"

#include "system/hostfile.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>

namespace {

// The header of system.reg is a few lines; a file without a key in this much is no registry.
constexpr int maxHeaderLines = 64;
// With maxHeaderLines this caps the read in is64Bit() at 64 × 256 = 16384 bytes; a line longer
// than this width counts as more than one of the 64.
constexpr int headerLineBytes = 256;

const QString registryFile = QStringLiteral("system.reg");

// Adds one slash unless folder already ends with one: ("/a", "b") and ("/a/", "b") both give
// "/a/b"; an empty name gives folder with a trailing slash, which windowsPath() uses as a parent
// test.
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// "C:\a\b" as its drive letter (lower case) and components; false when it is no absolute
// Windows path. Only "X:\..." is absolute: "X:" alone and "X:name" depend on the drive's
// current folder, and UNC paths name no drive.
bool splitWindowsPath(const QString &windowsPath, QChar *letter, QStringList *parts)
{
    if (windowsPath.size() < 3 || windowsPath.at(1) != QLatin1Char(':') ||
        (windowsPath.at(2) != QLatin1Char('\\') && windowsPath.at(2) != QLatin1Char('/')))
        return false;
    *letter = windowsPath.at(0).toLower();
    if (*letter < QLatin1Char('a') || *letter > QLatin1Char('z'))
        return false;
    // Runs of either slash split once and empty parts are dropped: "c:/a\\b\" gives 'c' and ("a",
    // "b"), and "C:\" gives 'c' and no parts.
    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    *parts = windowsPath.mid(3).split(separators, Qt::SkipEmptyParts);
    for (const QString &part : std::as_const(*parts)) {
        // A . or .. component refuses the whole path, so each part names an entry below the one
        // before it.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

QString WinePrefix::defaultPath()
{
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    return prefix.isEmpty() ? QDir::homePath() + QStringLiteral("/.wine") : prefix;
}

QString WinePrefix::registryName()
{
    return registryFile;
}

WinePrefix::WinePrefix(const QString &path)
    : root(path)
    , prefix(SafeFolder::open(path))
{
    // openDriveC() reads both prefix and dosdevices, so both must be set before it runs.
    dosdevices = prefix.folder(QStringLiteral("dosdevices"));
    openDriveC();
}

WinePrefix::WinePrefix(const WinePrefix &other)
    : root(other.root)
    , prefix(other.prefix.duplicate())
    , dosdevices(other.dosdevices.duplicate())
    , driveC(other.driveC.duplicate())
    , driveCRefusal(other.driveCRefusal)
{}

WinePrefix &WinePrefix::operator=(const WinePrefix &other)
{
    if (this != &other)
        *this = WinePrefix(other);
    return *this;
}

WinePrefix::~WinePrefix() = default;

void WinePrefix::openDriveC()
{
    const QString name = QStringLiteral("c:");
    if (!dosdevices.isValid()) {
        driveCRefusal = QStringLiteral("%1 is missing, a link or no folder")
                            .arg(prefix.filePath(QStringLiteral("dosdevices")));
        return;
    }
    if (dosdevices.kind(name) == SafeFolder::Kind::Folder) {
        driveC = dosdevices.folder(name);
        return;
    }
    // Wine's own: "../drive_c". A drive elsewhere is followed only by a run that is not an
    // administrator's (it is that user's machine); see machineRefusal().
    const QString target = dosdevices.linkTarget(name);
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Only a relative target whose first part is .. and whose later parts hold no . or .. is
    // walked from the prefix: "../drive_c" gives ("..", "drive_c") and walks "drive_c", while
    // "/mnt/c" or "../../x" fall to the refusal below.
    if (!target.startsWith(QLatin1Char('/')) && parts.size() >= 2 &&
        parts.first() == QLatin1String("..") && !parts.mid(1).contains(QStringLiteral("..")) &&
        !parts.mid(1).contains(QStringLiteral("."))) {
        driveC = prefix.walk(parts.mid(1));
        if (!driveC.isValid())
            driveCRefusal = QStringLiteral("%1 leads to %2: %3")
                                .arg(dosdevices.filePath(name), target, prefix.errorString());
        return;
    }
    driveCRefusal = target.isEmpty()
                        ? QStringLiteral("%1 is missing").arg(dosdevices.filePath(name))
                        : QStringLiteral("%1 leads outside the prefix, to %2")
                              .arg(dosdevices.filePath(name), target);
    // driveCRefusal stays set even when this opens a folder; openFolder() reads it only while
    // driveC is invalid, and machineRefusal() returns before reaching it for such a process.
    if (!target.isEmpty() && !SafeFolder::processIsAdministrator())
        driveC = SafeFolder::open(driveFolder(QLatin1Char('c')));
}

QString WinePrefix::path() const
{
    return root;
}

const SafeFolder &WinePrefix::folder() const
{
    return prefix;
}

bool WinePrefix::exists() const
{
    return prefix.kind(registryFile) == SafeFolder::Kind::File;
}

QString WinePrefix::systemRegistryPath() const
{
    return joined(root, registryFile);
}

bool WinePrefix::is64Bit() const
{
    // Only the header is looked at; a named pipe or device there must not hold the installer.
    QByteArray start;
    if (HostFile::readStart(prefix, registryFile, qint64(maxHeaderLines) * headerLineBytes,
                            &start) != HostFile::Result::Ok)
        return false;
    QBuffer file(&start);
    file.open(QIODevice::ReadOnly);
    // The scan stops at the first key line: "#arch=win64" gives true, while any other arch, no
    // arch line before a key, or a failed read gives false; trimming drops a carriage return and
    // surrounding spaces.
    for (int line = 0; line < maxHeaderLines && !file.atEnd(); ++line) {
        const QByteArray text = file.readLine(headerLineBytes).trimmed();
        if (text.startsWith('['))
            break;
        if (text.startsWith("#arch="))
            return text.mid(6) == "win64";
    }
    return false;
}

QString WinePrefix::machineRefusal() const
{
    if (!SafeFolder::processIsAdministrator())
        return QString();
    const auto part = [](const QString &path, const QString &why) {
        return why.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(path, why);
    };
    if (!prefix.isValid())
        return part(root, QStringLiteral("it is missing or no folder"));
    // Each check runs only while the ones before it found nothing, and the first reason is
    // returned as "path: why".
    QString why = part(root, prefix.machineRefusal(QString()));
    if (why.isEmpty())
        why = part(prefix.filePath(QStringLiteral("dosdevices")),
                   prefix.machineRefusal(QStringLiteral("dosdevices")));
    if (why.isEmpty() && !driveC.isValid())
        why = driveCRefusal;
    if (why.isEmpty())
        why = part(driveC.path(), driveC.machineRefusal(QString()));
    if (!why.isEmpty())
        return why;

    // Drive C's machine-wide folders, where they exist; what users may keep there is their own.
    const QStringList programs = {QStringLiteral("Program Files"),
                                  QStringLiteral("Program Files (x86)")};
    for (const QString &name : programs) {
        // findEntry() gives the name as the disk spells it, or empty when there is none, so a
        // missing folder is skipped rather than refused.
        const QString entry = driveC.findEntry(name);
        if (entry.isEmpty())
            continue;
        why = part(driveC.filePath(entry), driveC.machineRefusal(entry));
        if (!why.isEmpty())
            return why;
        SafeFolder folder = driveC.folder(entry);
        const QString common = folder.findEntry(QStringLiteral("Common Files"));
        if (!common.isEmpty()) {
            why = part(folder.filePath(common), folder.machineRefusal(common));
            if (!why.isEmpty())
                return why;
        }
    }
    const QString data = driveC.findEntry(QStringLiteral("ProgramData"));
    if (!data.isEmpty()) {
        why = part(driveC.filePath(data), driveC.machineRefusal(data, true));
        if (!why.isEmpty())
            return why;
    }
    return part(prefix.filePath(registryFile), prefix.machineRefusal(registryFile));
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
    // is64Bit() is called last, so system.reg is read only for a Software key not already under
    // Wow6432Node; split always gives at least one part, so first() is valid.
    if (parts.first().compare(software, Qt::CaseInsensitive) != 0 ||
        (parts.size() > 1 && parts.at(1).compare(node, Qt::CaseInsensitive) == 0) || !is64Bit())
        return key;
    QStringList mapped = parts;
    mapped.insert(1, node);
    // A trailing backslash leaves an empty last part: "Software\" becomes ("Software",
    // "Wow6432Node", "") and then "Software\Wow6432Node", while "Software\Foo" gives
    // "Software\Wow6432Node\Foo".
    if (mapped.last().isEmpty())
        mapped.removeLast();
    return mapped.join(QLatin1Char('\\'));
}

QString WinePrefix::driveFolder(QChar letter) const
{
    if (letter == QLatin1Char('c') && driveC.isValid())
        return driveC.path();
    // Neither the folder nor the link is opened or checked here; a relative target is joined to
    // dosdevices and cleaned, so "../drive_c" gives the prefix's drive_c, and "/" stays "/".
    const QString name = QStringLiteral("%1:").arg(letter);
    if (dosdevices.kind(name) == SafeFolder::Kind::Folder)
        return dosdevices.filePath(name);
    const QString target = dosdevices.linkTarget(name);
    if (target.isEmpty())
        return QString();
    return QDir::cleanPath(target.startsWith(QLatin1Char('/'))
                               ? target
                               : joined(dosdevices.path(), target));
}

QString WinePrefix::hostPath(const QString &windowsPath) const
{
    QChar letter;
    QStringList parts;
    if (!splitWindowsPath(windowsPath, &letter, &parts))
        return QString();
    QString path = driveFolder(letter);
    // For drive C an open driveC is used; any other drive, or drive C when it failed to open, is
    // opened from the path that driveFolder() gave.
    SafeFolder here = letter == QLatin1Char('c') && driveC.isValid() ? driveC.duplicate()
                                                                     : SafeFolder::open(path);
    if (path.isEmpty() || !here.isValid())
        return QString();
    // Existing components as the disk spells them; the rest as given.
    for (const QString &part : std::as_const(parts)) {
        // Once a component is missing, here becomes invalid and every later part is appended as
        // given: with "windows/system32" on disk, "C:\WINDOWS\System32\new.dll" ends in
        // "windows/system32/new.dll".
        const QString entry = here.isValid() ? here.findEntry(part) : QString();
        path = joined(path, entry.isEmpty() ? part : entry);
        here = entry.isEmpty() ? SafeFolder() : SafeFolder::open(path);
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
        // The strictly longest folder wins and letters go from a to z, so of two drives with the
        // same folder, the earlier letter keeps the path.
        if (folder.isEmpty() || folder.size() <= bestFolder.size())
            continue;
        // joined(folder, QString()) ends in one slash, so "/a/bc" does not fall under "/a/b", and
        // a z: of "/" matches any absolute path.
        if (path == folder || path.startsWith(joined(folder, QString()))) {
            bestLetter = QLatin1Char(letter);
            bestFolder = folder;
        }
    }
    if (bestFolder.isEmpty())
        return QString();
    // With c: at /p/drive_c, "/p/drive_c/x/y" gives "C:\x\y", and "/p/drive_c" itself gives "C:\".
    QString rest = path.mid(bestFolder.size());
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("%1:\\%2").arg(bestLetter.toUpper(), rest);
}

SafeFolder WinePrefix::openFolder(const QString &windowsPath, QString *reason) const
{
    QChar letter;
    QStringList parts;
    QString why;
    SafeFolder folder;
    if (!splitWindowsPath(windowsPath, &letter, &parts) || letter != QLatin1Char('c'))
        why = QStringLiteral("%1 is no path of drive C").arg(windowsPath);
    else if (!driveC.isValid())
        why = driveCRefusal;
    else {
        folder = driveC.walk(parts);
        if (!folder.isValid())
            why = driveC.errorString();
    }
    if (reason)
        *reason = why;
    return folder;
}

BaseFolder WinePrefix::openBase(SafeFolder::Area area) const
{
    if (!exists())
        return BaseFolder();
    const QString windowsPath = area == SafeFolder::Area::User ? appDataPath() : commonFilesPath();
    const QString path = hostPath(windowsPath);
    QString reason;
    SafeFolder folder = openFolder(windowsPath, &reason);
    if (!folder.isValid()) {
        // A path that does not exist gives a BaseFolder with neither folder nor reason; a process
        // that is not an administrator opens the host path directly; an administrator gets the
        // refusal reason and no folder.
        if (!SafeFolder::exists(path))
            return BaseFolder(path, area, SafeFolder());
        if (!SafeFolder::processIsAdministrator())
            return BaseFolder::open(path, area, userId());
        return BaseFolder(path, area, SafeFolder(), reason);
    }
    folder = SafeFolder::asBase(std::move(folder), area, userId(), &reason);
    return BaseFolder(path, area, std::move(folder), reason);
}

QString WinePrefix::userName()
{
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty())
        return user;
    return SafeFolder::processUserName();
}

qint64 WinePrefix::userId() const
{
    // A negative id from ownerId() falls back to the process's own id.
    const qint64 owner = prefix.ownerId();
    return owner >= 0 ? owner : SafeFolder::processUserId();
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
    // A 64-bit prefix keeps the 32-bit Common Files under Program Files (x86); each call reads
    // system.reg again through is64Bit().
    return is64Bit() ? QStringLiteral("C:\\Program Files (x86)\\Common Files")
                     : QStringLiteral("C:\\Program Files\\Common Files");
}
