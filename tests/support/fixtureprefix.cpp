/*
 * Holds the platform-independent parts of the fixture: the installer's fixed locations, writing
 * files through hostPath and makeFolder, mapping a key into the 32-bit registry view, and
 * registering a Photoshop installation from those pieces.
 */
#include "fixtureprefix.h"

#include "pellmarkconfig.h"
#include "pewriter.h"
#include "photoshop/basephotoshoputil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString FixturePrefix::productEntryKey()
{
    // The product code macro is joined to the literal at compile time.
    return QStringLiteral(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" PELLMARK_PRODUCT_CODE);
}

QString FixturePrefix::productDataFolder()
{
    return QStringLiteral("C:\\ProgramData\\" PELLMARK_APP_FOLDER);
}

bool FixturePrefix::writeFile(const QString &windowsPath, const QByteArray &content)
{
    const QString path = hostPath(windowsPath);
    // A backslash past the first character is required so the file has a parent folder; for
    // "C:\a\b.txt" the parent is "C:\a". The && chain opens the file only after that folder
    // exists.
    const int slash = windowsPath.lastIndexOf(QLatin1Char('\\'));
    QFile file(path);
    return !path.isEmpty() && slash > 0 && makeFolder(windowsPath.left(slash)) &&
           file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString FixturePrefix::registryKey(quint32 view, const QString &key) const
{
    const QString software = QStringLiteral("Software\\");
    // Only a 32-bit view on a 64-bit prefix is redirected: "Software\Adobe\X" becomes
    // "Software\Wow6432Node\Adobe\X". Keys outside Software stay as given.
    if (!wide || view == BasePhotoshopUtil::View64Key ||
        !key.startsWith(software, Qt::CaseInsensitive))
        return key;
    return software + QStringLiteral("Wow6432Node\\") + key.mid(software.size());
}

QString FixturePrefix::photoshopKey(quint32 view, const QString &subKey) const
{
    return registryKey(view, QStringLiteral("Software\\Adobe\\Photoshop\\") + subKey);
}

bool FixturePrefix::addPhotoshop(quint32 view, const QString &subKey, const QString &windowsFolder,
                                 int major, int minor, bool is64Bit, Options options)
{
    QString folder = windowsFolder;
    // Trailing backslashes are dropped so that "C:\PS\" yields "C:\PS\Plug-ins"; ApplicationPath
    // still stores windowsFolder as given.
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    const QString key = photoshopKey(view, subKey);
    // Each later step runs only while ok holds, so the first failure skips the rest.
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
