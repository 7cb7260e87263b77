#include "photoshop/basephotoshoputil.h"

#include "pellmarkconfig.h"
#include "photoshop/generation.h"
#include "system/safefolder.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QSize>

#include <algorithm>
#include <utility>

namespace {

const QString photoshopKey = QStringLiteral("Software\\Adobe\\Photoshop");
const QString photoshopExe = QStringLiteral("Photoshop.exe");

} // namespace

BasePhotoshopUtil::BasePhotoshopUtil(QObject *parent)
    : QObject(parent)
{}

BasePhotoshopUtil::~BasePhotoshopUtil() = default;

void BasePhotoshopUtil::normaliseVersion(PhotoshopInstall &install)
{
    install.version = Generation::normalised(install.version);
}

BasePhotoshopUtil::Discovery
BasePhotoshopUtil::classify(const QList<PhotoshopInstall> &installations, bool registryUnreadable,
                            bool machineRefused)
{
    if (machineRefused)
        return Discovery::MachineRefused;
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
    return classify(installations, registryUnreadable, !machineRefusal.isEmpty());
}

bool BasePhotoshopUtil::isCompatible(const PhotoshopInstall &install)
{
    return Generation::isCompatible(install.version);
}

bool BasePhotoshopUtil::isPhotoshopImageName(const QString &name)
{
    return name.trimmed().toLower() == QLatin1String("photoshop.exe");
}

bool BasePhotoshopUtil::resolveExtensionsDir(QString *dir, const PhotoshopInstall &install)
{
    const QString noAdobe = QStringLiteral("Unable to find Adobe dir");
    const BaseFolder base =
        baseFolder(allUsers ? SafeFolder::Area::Machine : SafeFolder::Area::User);
    // Without a known base folder the folders would land wherever the process stands.
    if (base.state() != BaseFolder::State::Open) {
        if (base.state() == BaseFolder::State::Refused)
            qWarning() << QStringLiteral("Refusing %1: %2").arg(base.path(), base.refusal());
        qCritical() << noAdobe;
        return false;
    }

    // The folders of the generation, each made when missing and entered only inside the base:
    // the elevated discovery must not make folders where a user's link points.
    const QString adobe = QStringLiteral("Adobe");
    const QStringList hostFolders = Generation::hostFolders(install.version);
    QStringList names{adobe};
    // Where a generation has two, an existing first one, else the second, made.
    QString host = hostFolders.constLast();
    if (hostFolders.size() > 1) {
        BaseFolder::State state = BaseFolder::State::Open;
        QString reason;
        if (base.walk({adobe, hostFolders.constFirst()}, false, &state, &reason).isValid())
            host = hostFolders.constFirst();
    }
    names << host;
    const QString failure =
        QStringLiteral("Unable to find/create %1 dir")
            .arg(hostFolders.size() > 1 ? QStringLiteral("CS5(.5)ServiceManager") : host);
    names << QStringLiteral("extensions");
    const QStringList failures{noAdobe, failure,
                               QStringLiteral("Unable to find/create extensions dir")};

    BaseFolder::State state = BaseFolder::State::Open;
    QString reason;
    int failed = 0;
    if (base.walk(names, true, &state, &reason, &failed).isValid()) {
        *dir = base.path() + QLatin1Char('/') + names.join(QLatin1Char('/'));
        return true;
    }
    failed = std::max(failed, 0);
    // A folder or link there that the walk may not use; a file in the way says itself.
    BaseFolder::State parentState = BaseFolder::State::Open;
    QString parentReason;
    const SafeFolder parent = base.walk(names.mid(0, failed), false, &parentState, &parentReason);
    const SafeFolder::Kind kind = parent.kind(names.at(failed));
    const QString where = QDir::toNativeSeparators(
        parent.isValid()
            ? parent.filePath(names.at(failed))
            : base.path() + QLatin1Char('/') + names.mid(0, failed + 1).join(QLatin1Char('/')));
    if (kind == SafeFolder::Kind::Folder || kind == SafeFolder::Kind::Link)
        qWarning() << QStringLiteral("Refusing %1: %2").arg(where, reason);
    // Support needs the place and the system's word, after the usual words.
    qCritical() << QStringLiteral("%1: %2: %3")
                       .arg(failures.at(failed), where,
                            reason.isEmpty() ? QStringLiteral("no reason given") : reason);
    return false;
}

QStringList BasePhotoshopUtil::compatibleExtensionsFolders(const QString &appData)
{
    return Generation::compatibleExtensionsFolders(appData);
}

QString BasePhotoshopUtil::judgeMachine()
{
    return QString();
}

BaseFolder BasePhotoshopUtil::baseFolder(SafeFolder::Area area)
{
    return BaseFolder::open(area == SafeFolder::Area::User ? userAppDataDir() : commonFilesDir(),
                            area);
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
    // Nothing of a machine that is not an administrator's is looked at by an elevated run.
    machineRefusal = judgeMachine();
    if (!machineRefusal.isEmpty()) {
        qCritical() << QStringLiteral("Refusing this machine: %1").arg(machineRefusal);
        return false;
    }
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
        if (!readInstallation(folder, install))
            continue;
        QString pluginPath;
        if (!readRegistryString(key, QStringLiteral("PluginPath"), &pluginPath, view))
            continue;
        install.pluginPath = fileSystemPath(pluginPath);

        if (!containsInstallation(install))
            installations.append(install);
        else
            qDebug() << QStringLiteral("Photoshop %1 in %2 is registered again (key %3): the same "
                                       "installation, counted once")
                            .arg(install.versionText,
                                 QDir::toNativeSeparators(install.applicationPath), key);
    }
    return true;
}

bool BasePhotoshopUtil::readInstallation(const QString &dir, PhotoshopInstall &install)
{
    install.applicationPath = QDir::cleanPath(dir);
    const QString path = install.applicationPath + QLatin1Char('/') + photoshopExe;
    if (!SafeFolder::exists(path)) {
        qWarning() << QStringLiteral("No Photoshop.exe found in %1")
                          .arg(QDir::toNativeSeparators(install.applicationPath));
        return false;
    }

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
            const QString exe = QDir::toNativeSeparators(path);
            qDebug() << QStringLiteral("Binary type %1: %2 is %3")
                            .arg(type)
                            .arg(exe, type == Scs64BitBinary   ? QStringLiteral("a 64-bit program")
                                      : type == Scs32BitBinary ? QStringLiteral("a 32-bit program")
                                                               : QStringLiteral("no 32- or 64-bit "
                                                                                "Windows program"));
            if (install.is64Bit)
                qDebug() << QStringLiteral("64bit binary detected: %1").arg(exe);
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
    const QString format =
        install.is64Bit ? QStringLiteral("Detecting extensions path for 64bit PS v.%1.%2 (%3)")
                        : QStringLiteral("Detecting extensions path for 32bit PS v.%1.%2 (%3)");
    qDebug() << format.arg(install.version)
                    .arg(install.minorVersion)
                    .arg(QDir::toNativeSeparators(install.applicationPath));

    install.extensionsPath.clear();
    QString dir;
    if (!resolveExtensionsDir(&dir, install))
        return false;

    install.extensionsPath = dir;
    qDebug() << QStringLiteral("Extensions folder for Photoshop %1: %2")
                    .arg(install.version)
                    .arg(QDir::toNativeSeparators(install.extensionsPath));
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
        qDebug() << QStringLiteral("Manual installation dir: none, the choice was cancelled");
        return false;
    }

    const QString dir = QDir::cleanPath(QDir::fromNativeSeparators(fileName).section(
        QLatin1Char('/'), 0, -2, QString::SectionIncludeLeadingSep));
    qDebug() << QStringLiteral("Manual installation dir: %1").arg(QDir::toNativeSeparators(dir));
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

    // Made through the chosen folder, never where a link in its place would lead.
    const QString plugins = QStringLiteral("Plug-ins");
    const SafeFolder application = SafeFolder::open(dir);
    const SafeFolder::Kind kind = application.kind(plugins);
    if (kind != SafeFolder::Kind::Folder && kind != SafeFolder::Kind::Link &&
        !application.makeFolder(plugins).isValid()) {
        qCritical() << QStringLiteral("Unable to create Plug-ins dir in selected photoshop");
        return false;
    }
    install.pluginPath = dir + QLatin1Char('/') + plugins;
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

bool BasePhotoshopUtil::registryString(const QString &key, const QString &name,
                                       const char16_t *data, qint64 bytes, bool tooLong,
                                       QString *result)
{
    // Registry data need not be terminated: a value that fills the buffer is no string.
    const int units = int(std::min<qint64>(bytes, registryValueBytes) / 2);
    int length = 0;
    while (length < units && data[length] != 0)
        ++length;
    if (tooLong || bytes > registryValueBytes || (length == units && bytes == registryValueBytes)) {
        qWarning() << QStringLiteral("Registry value %1 of %2 does not fit in %3 bytes")
                          .arg(name, key)
                          .arg(registryValueBytes);
        return false;
    }
    *result = QString::fromUtf16(data, length);
    return true;
}

QString BasePhotoshopUtil::generationName(int version)
{
    return Generation::name(version);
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
