#include "photoshop/basephotoshoputil.h"

#include "pellmarkconfig.h"
#include "system/safefolder.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QSize>

#include <algorithm>
#include <utility>

namespace {

const QString photoshopKey = QStringLiteral("Software\\Adobe\\Photoshop");
const QString photoshopExe = QStringLiteral("Photoshop.exe");

// Enters the sub-folder of that name, made when missing (and make is set); a link there is
// followed only inside the base the walk began at, to a folder the user or an administrator
// owns: the elevated discovery must not make folders where a user's link points.
bool enterFolder(SafeFolder &folder, QDir &dir, const QString &name, const QString &failure,
                 bool make = true)
{
    const SafeFolder::Kind kind = folder.kind(name);
    SafeFolder next = folder.openInside(name, make);
    if (!next.isValid()) {
        // A folder or link there that the walk may not use; a file in the way says itself.
        if (kind == SafeFolder::Kind::Folder || kind == SafeFolder::Kind::Link)
            qWarning()
                << QStringLiteral("Refusing %1: %2").arg(dir.filePath(name), folder.errorString());
        if (!failure.isEmpty())
            qCritical() << failure;
        return false;
    }
    folder = std::move(next);
    dir.setPath(dir.filePath(name));
    return true;
}

} // namespace

BasePhotoshopUtil::BasePhotoshopUtil(QObject *parent)
    : QObject(parent)
{}

BasePhotoshopUtil::~BasePhotoshopUtil() = default;

void BasePhotoshopUtil::normaliseVersion(PhotoshopInstall &install)
{
    switch (install.version) {
    case 13:
        install.version = 60;
        break;
    case 14:
        install.version = 70;
        break;
    case 15:
        install.version = 80;
        break;
    case 16:
        install.version = 90;
        break;
    default:
        break;
    }
}

BasePhotoshopUtil::Discovery
BasePhotoshopUtil::classify(const QList<PhotoshopInstall> &installations, bool registryUnreadable)
{
    if (registryUnreadable)
        return Discovery::RegistryUnreadable;
    if (installations.isEmpty())
        return Discovery::NoneFound;
    if (std::none_of(installations.cbegin(), installations.cend(), &isCompatible))
        return Discovery::NoneCompatible;
    // An old version's folder is no use: the run installs into compatible ones only.
    const bool usable = std::any_of(
        installations.cbegin(), installations.cend(), [](const PhotoshopInstall &install) {
            return isCompatible(install) && !install.extensionsPath.isEmpty();
        });
    return usable ? Discovery::Usable : Discovery::NoExtensionsFolder;
}

BasePhotoshopUtil::Discovery BasePhotoshopUtil::discovery() const
{
    return classify(installations, registryUnreadable);
}

bool BasePhotoshopUtil::isCompatible(const PhotoshopInstall &install)
{
    return install.version > 69;
}

bool BasePhotoshopUtil::isPhotoshopImageName(const QString &name)
{
    return name.trimmed().toLower() == QLatin1String("photoshop.exe");
}

bool BasePhotoshopUtil::resolveExtensionsDir(QDir &dir, const PhotoshopInstall &install)
{
    const QString noAdobe = QStringLiteral("Unable to find Adobe dir");
    // Without a known base folder the folders would land wherever the process stands.
    if (dir.isRelative()) {
        qCritical() << noAdobe;
        return false;
    }
    dir.setPath(dir.absolutePath());
    QString reason;
    SafeFolder folder = SafeFolder::openBase(
        dir.path(), allUsers ? SafeFolder::Area::Machine : SafeFolder::Area::User, &reason);
    if (!folder.isValid()) {
        qWarning() << QStringLiteral("Refusing %1: %2").arg(dir.path(), reason);
        qCritical() << noAdobe;
        return false;
    }
    if (!enterFolder(folder, dir, QStringLiteral("Adobe"), noAdobe))
        return false;

    if (install.version > 79) {
        if (!enterFolder(folder, dir, QStringLiteral("CEP"),
                         QStringLiteral("Unable to find/create CEP dir")))
            return false;
    } else if (install.version > 69) {
        if (!enterFolder(folder, dir, QStringLiteral("CEPServiceManager4"),
                         QStringLiteral("Unable to find/create CEPServiceManager4 dir")))
            return false;
    } else if (install.version < 60) {
        if (!enterFolder(folder, dir, QStringLiteral("CS5ServiceManager"), QString(), false) &&
            !enterFolder(folder, dir, QStringLiteral("CS5.5ServiceManager"),
                         QStringLiteral("Unable to find/create CS5(.5)ServiceManager dir")))
            return false;
    } else if (!enterFolder(folder, dir, QStringLiteral("CS6ServiceManager"),
                            QStringLiteral("Unable to find/create CS6ServiceManager dir"))) {
        return false;
    }

    return enterFolder(folder, dir, QStringLiteral("extensions"),
                       QStringLiteral("Unable to find/create extensions dir"));
}

QStringList BasePhotoshopUtil::compatibleExtensionsFolders(const QDir &appData)
{
    if (appData.isRelative())
        return {};
    return {appData.absoluteFilePath(QStringLiteral("Adobe/CEPServiceManager4/extensions")),
            appData.absoluteFilePath(QStringLiteral("Adobe/CEP/extensions"))};
}

bool BasePhotoshopUtil::launchPreferredInstallation()
{
    if (installations.isEmpty())
        return false;

    const PhotoshopInstall *best = &installations.first();
    for (const PhotoshopInstall &install : installations) {
        if (install.version > best->version) {
            best = &install;
        } else if (install.version == best->version && &install != best) {
            if (install.minorVersion > best->minorVersion || (install.is64Bit && !best->is64Bit))
                best = &install;
        }
    }
    return launch(*best);
}

bool BasePhotoshopUtil::detectInstallations()
{
    if (is64BitWindows()) {
        qDebug()
            << QStringLiteral("Detecting installations on 64bit Windows %1").arg(windowsVersion());
        scanRegistry(View32Key);
        scanRegistry(View64Key);
    } else {
        qDebug()
            << QStringLiteral("Detecting installations on 32bit Windows %1").arg(windowsVersion());
        scanRegistry(DefaultView);
    }
    if (registryUnreadable) {
        qCritical() << QStringLiteral(
            "Unable to detect installations: the machine's registry cannot be read");
        return false;
    }
    return true;
}

bool BasePhotoshopUtil::scanRegistry(quint32 view)
{
    QStringList subKeys;
    if (!readRegistrySubKeys(photoshopKey, view, &subKeys))
        return false;

    for (const QString &subKey : std::as_const(subKeys)) {
        PhotoshopInstall install;
        install.versionText = subKey;
        const QString key = QStringLiteral("%1\\%2").arg(photoshopKey, install.versionText);

        QString applicationPath;
        if (!readRegistryString(key, QStringLiteral("ApplicationPath"), &applicationPath, view))
            continue;
        install.applicationPath = applicationPath;
        // An empty or relative value would name the current folder.
        const QString folder = fileSystemPath(applicationPath);
        if (QDir::isRelativePath(folder)) {
            qWarning() << QStringLiteral("No Photoshop.exe found in %1").arg(applicationPath);
            continue;
        }
        if (!readInstallation(QDir(folder), install))
            continue;
        QString pluginPath;
        if (!readRegistryString(key, QStringLiteral("PluginPath"), &pluginPath, view))
            continue;
        install.pluginPath = fileSystemPath(pluginPath);

        if (!containsInstallation(install))
            installations.append(install);
    }
    return true;
}

bool BasePhotoshopUtil::readInstallation(const QDir &dir, PhotoshopInstall &install)
{
    install.applicationPath = dir.absolutePath();

    const QFileInfo exe(dir.filePath(photoshopExe));
    if (!exe.exists()) {
        qWarning() << QStringLiteral("No Photoshop.exe found in %1").arg(dir.absolutePath());
        return false;
    }
    const QString path = exe.absoluteFilePath();

    int major = 0;
    int minor = 0;
    install.version = 0;
    switch (readFileVersion(path, &major, &minor)) {
    case VersionInfo::NoSize:
        qCritical() << QStringLiteral("Unable to detect file version size");
        return false;
    case VersionInfo::NoInfo:
        qCritical() << QStringLiteral("Unable to detect file version info");
        break;
    case VersionInfo::NoValue:
        qCritical() << QStringLiteral("Unable to query version value");
        break;
    case VersionInfo::NoLength:
        qCritical() << QStringLiteral("Unable to query version size");
        break;
    case VersionInfo::WrongSignature:
        qCritical() << QStringLiteral("Wrong version info signature");
        break;
    case VersionInfo::Ok: {
        install.versionText = QString::number(major);
        install.version = major;
        install.is64Bit = false;
        install.minorVersion = minor;

        quint32 type = 0;
        if (readBinaryType(path, &type)) {
            install.is64Bit = type == Scs64BitBinary;
            if (type == Scs64BitBinary || type == Scs32BitBinary)
                qDebug() << QStringLiteral("Photoshop.exe is a %1-bit program")
                                .arg(install.is64Bit ? 64 : 32);
            else
                qDebug() << QStringLiteral("Photoshop.exe is no 32- or 64-bit Windows program "
                                           "(binary type %1)")
                                .arg(type);
        } else {
            qCritical() << QStringLiteral("Unable to find out binary type");
        }
        break;
    }
    }

    if (install.version == 0)
        return false;
    detectExtensionsPath(install);
    return true;
}

bool BasePhotoshopUtil::detectExtensionsPath(PhotoshopInstall &install)
{
    normaliseVersion(install);
    const QString format = install.is64Bit
                               ? QStringLiteral("Detecting extensions path for 64bit PS v.%1.%2")
                               : QStringLiteral("Detecting extensions path for 32bit PS v.%1.%2");
    qDebug() << format.arg(install.version).arg(install.minorVersion);

    install.extensionsPath.clear();
    QDir dir = allUsers ? commonFilesDir() : userAppDataDir();
    if (!resolveExtensionsDir(dir, install))
        return false;

    install.extensionsPath = dir.absolutePath();
    qDebug() << QStringLiteral("Extensions folder for Photoshop %1: %2")
                    .arg(install.version)
                    .arg(install.extensionsPath);
    return true;
}

bool BasePhotoshopUtil::containsInstallation(const PhotoshopInstall &install) const
{
    for (const PhotoshopInstall &known : installations) {
        if (known.applicationPath == install.applicationPath)
            return true;
    }
    return false;
}

bool BasePhotoshopUtil::chooseInstallationManually(QWidget *parent)
{
    PhotoshopInstall install;
    tooOldChoice.clear();
    qDebug() << QStringLiteral("Trying manual installation");

    const QString fileName = askForPhotoshopExe(parent, programFilesDir());
    // A cancelled dialog must not examine the current folder, which may be Photoshop's own.
    if (fileName.isEmpty()) {
        qDebug() << QStringLiteral("Manual installation cancelled");
        return false;
    }

    QDir dir = QFileInfo(fileName).dir();
    qDebug() << QStringLiteral("Manual installation dir: %1").arg(dir.absolutePath());
    if (!readInstallation(dir, install))
        return false;
    if (!isCompatible(install)) {
        tooOldChoice = generationName(install.version);
        qWarning() << QStringLiteral("The chosen Photoshop (%1, version %2.%3) is too old: %4 "
                                     "needs Photoshop CC or later")
                          .arg(tooOldChoice, install.versionText)
                          .arg(install.minorVersion)
                          .arg(QStringLiteral(PELLMARK_PRODUCT_NAME));
        return false;
    }

    if (!dir.cd(QStringLiteral("Plug-ins"))) {
        dir.mkdir(QStringLiteral("Plug-ins"));
        if (!dir.cd(QStringLiteral("Plug-ins"))) {
            qCritical() << QStringLiteral("Unable to create Plug-ins dir in selected photoshop");
            return false;
        }
    }
    install.pluginPath = dir.absolutePath();
    installations.append(install);
    return true;
}

bool BasePhotoshopUtil::isPhotoshopRunning()
{
    const QStringList names = runningProcessNames();
    for (const QString &name : names) {
        if (isPhotoshopImageName(name))
            return true;
    }
    return false;
}

void BasePhotoshopUtil::logValueTooLong(const QString &key, const QString &name)
{
    qWarning() << QStringLiteral("Registry value %1 of %2 does not fit in %3 bytes")
                      .arg(name, key)
                      .arg(registryValueBytes);
}

QString BasePhotoshopUtil::generationName(int version)
{
    // Normalised versions: 60 is CS6, 70 CC, 80 CC 2014, 90 CC 2015; older ones by their file
    // version (13 and up are normalised).
    switch (version) {
    case 60:
        return QStringLiteral("Photoshop CS6");
    case 70:
        return QStringLiteral("Photoshop CC");
    case 80:
        return QStringLiteral("Photoshop CC 2014");
    case 90:
        return QStringLiteral("Photoshop CC 2015");
    case 12:
        return QStringLiteral("Photoshop CS5");
    case 11:
        return QStringLiteral("Photoshop CS4");
    case 10:
        return QStringLiteral("Photoshop CS3");
    case 9:
        return QStringLiteral("Photoshop CS2");
    case 8:
        return QStringLiteral("Photoshop CS");
    default:
        return QStringLiteral("Photoshop %1").arg(version);
    }
}

QString BasePhotoshopUtil::askForPhotoshopExe(QWidget *parent, const QString &startDir)
{
    QFileDialog dialog(parent, QStringLiteral("Choose your Photoshop installation"), startDir,
                       QStringLiteral("Photoshop (Photoshop.exe)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Its default size, taken from the small installer window, cuts off its buttons and
    // columns; logical pixels, so the same at any scale.
    dialog.resize(dialog.size().expandedTo(manualDialogSize()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QSize BasePhotoshopUtil::manualDialogSize()
{
    return QSize(720, 480);
}
