/*
 * Answers BasePhotoshopUtil's questions from one Wine prefix: paths map through the prefix to host
 * paths, executables are read by PeFile, and registry reads go to a WineRegQuery over the prefix's
 * machine registry file. machine() loads the query lazily and loads it again with a wider request
 * when a key falls outside it. viewKey maps 32-bit-view keys with the prefix's bitness, which it
 * asks for once and caches.
 */
#include "platform/wine/photoshoputil.h"

#include "platform/wine/machineparts.h"

#include "platform/wine/pefile.h"
#include "platform/wine/registry/wineregquery.h"
#include "platform/wine/wineloader.h"
#include "platform/wine/wineprefix.h"

#include "system/posix/procfs.h"

#include <QDebug>

#include <QProcess>
#include <algorithm>

PhotoshopUtil::PhotoshopUtil(const Machine &machine, QObject *parent)
    : PhotoshopUtil(machine.platformParts().prefix, parent)
{}

PhotoshopUtil::PhotoshopUtil(const WinePrefix &prefix, QObject *parent)
    : BasePhotoshopUtil(parent)
    , prefix(prefix)
{}

PhotoshopUtil::~PhotoshopUtil() = default;

bool PhotoshopUtil::launch(const PhotoshopInstall &install)
{
    const QString exe = install.applicationPath + QStringLiteral("/Photoshop.exe");
    if (!SafeFolder::exists(exe))
        return false;

    // The loader must match the program where the host cannot run 32-bit programs.
    quint32 type = 0;
    // A file whose type cannot be read is taken as 32-bit when choosing the loader.
    const bool is64Bit = PeFile::readBinaryType(exe, &type) && type == Scs64BitBinary;
    const QString wine = WineLoader::find(is64Bit);
    if (wine.isEmpty()) {
        qCritical() << QStringLiteral(
                           "Unable to start Photoshop: no Wine on this machine can run %1")
                           .arg(exe);
        return false;
    }
    // When windowsPath gives an empty string, Wine is handed the host path instead.
    const QString windowsExe = prefix.windowsPath(exe);

    QProcess process;
    process.setProgram(wine);
    process.setArguments({windowsExe.isEmpty() ? exe : windowsExe});
    process.setWorkingDirectory(install.applicationPath);
    process.setProcessEnvironment(WineLoader::environment(wine, prefix.path()));
    // startDetached lets Photoshop outlive this QProcess, which is destroyed on return.
    if (!process.startDetached()) {
        qCritical() << QStringLiteral("Unable to start Photoshop: %1").arg(process.errorString());
        return false;
    }
    qDebug() << QStringLiteral("Started %1 with %2").arg(exe, wine);
    return true;
}

QString PhotoshopUtil::userAppDataDir()
{
    // Empty when the prefix does not exist, rather than a path under a missing folder.
    return prefix.exists() ? prefix.hostPath(prefix.appDataPath()) : QString();
}

QString PhotoshopUtil::commonFilesDir()
{
    return prefix.exists() ? prefix.hostPath(prefix.commonFilesPath()) : QString();
}

BaseFolder PhotoshopUtil::baseFolder(SafeFolder::Area area)
{
    return prefix.openBase(area);
}

QString PhotoshopUtil::judgeMachine()
{
    return prefix.machineRefusal();
}

bool PhotoshopUtil::is64BitWindows()
{
    return prefix.is64Bit();
}

QString PhotoshopUtil::windowsVersion()
{
    return QStringLiteral("(Wine prefix %1)").arg(prefix.path());
}

const WineRegQuery *PhotoshopUtil::machine(const QString &key, bool subKeys)
{
    // Only the keys asked for are read: discovery enumerates a key's sub-keys in both views and
    // reads their values, so that is asked for at once. A key outside it takes another pass.
    if (registryUnreadable || (registryRead && !registry))
        return nullptr;
    // Calls after a pass found the registry unreadable or absent (registryRead set, registry null)
    // have already returned null above, without reading again. A pass that already covered this
    // key is reused.
    if (registryRead && registry->answers(key, subKeys))
        return registry.get();
    if (!registry)
        registry = std::make_unique<WineRegQuery>();
    // The query object is reused, so this key joins what it was asked before, including a key
    // seeded by readRegistrySubKeys, and load() reads the file again.
    registry->ask(key, subKeys);
    registryRead = true;
    // A missing file only drops the query; any other failure also sets registryUnreadable.
    if (!registry->load(prefix.folder(), WinePrefix::registryName())) {
        if (!registry->isMissing())
            registryUnreadable = true;
        registry.reset();
    }
    return registry.get();
}

QString PhotoshopUtil::viewKey(const QString &key, quint32 view)
{
    if (view == View64Key)
        return key;
    // Read once: discovery maps every key it reads.
    if (prefixIs64Bit < 0)
        prefixIs64Bit = prefix.is64Bit() ? 1 : 0;
    return WinePrefix::wow64Key(key, prefixIs64Bit == 1);
}

bool PhotoshopUtil::readRegistrySubKeys(const QString &key, quint32 view, QStringList *names)
{
    const QString path = viewKey(key, view);
    if (!registryRead) {
        // The other view's sub-keys come next: one pass answers both.
        registry = std::make_unique<WineRegQuery>();
        // This runs only before the first load: the seeded query is the one machine() then reuses,
        // so its single pass covers both views' sub-keys.
        registry->ask(viewKey(key, view == View64Key ? View32Key : View64Key), true);
    }
    const WineRegQuery *hklm = machine(path, true);
    // A key absent from the loaded registry fails rather than giving an empty list.
    if (!hklm || !hklm->hasKey(path))
        return false;
    *names = hklm->subKeys(path);
    return true;
}

bool PhotoshopUtil::readRegistryString(const QString &key, const QString &name, QString *result,
                                       quint32 view)
{
    const QString path = viewKey(key, view);
    const WineRegQuery *hklm = machine(path, false);
    WineRegistry::Value value;
    if (!hklm || !hklm->value(path, name, &value))
        return false;
    // The stored bytes are viewed as UTF-16 and passed with their byte count for registryString to
    // turn into text.
    return registryString(key, name, reinterpret_cast<const char16_t *>(value.data.constData()),
                          value.data.size(), false, result);
}

BasePhotoshopUtil::VersionInfo PhotoshopUtil::readFileVersion(const QString &path, int *major,
                                                              int *minor)
{
    return PeFile::readVersion(path, major, minor);
}

bool PhotoshopUtil::readBinaryType(const QString &path, quint32 *type)
{
    return PeFile::readBinaryType(path, type);
}

QStringList PhotoshopUtil::runningProcessNames()
{
    // Wine names a process after its image, in /proc/<pid>/comm and as argv[0]. A Photoshop of
    // another prefix (its WINEPREFIX, else its home's .wine) holds none of this machine's files.
    QStringList names;
    const QList<ProcFs::Process> processes = ProcFs::processes();
    for (const ProcFs::Process &process : processes) {
        // Photoshop processes are kept only when their environment names this prefix's folder,
        // with /.wine under home as the fallback. Every other process is kept, so the list names
        // other programs too, each with all its names.
        const bool photoshop =
            std::any_of(process.names.cbegin(), process.names.cend(), isPhotoshopImageName);
        if (photoshop &&
            !ProcFs::environmentNamesFolder(process.pid, "WINEPREFIX", QStringLiteral("/.wine"),
                                            prefix.folder().nativeHandle()))
            continue;
        names += process.names;
    }
    return names;
}

QString PhotoshopUtil::programFilesDir()
{
    return prefix.hostPath(prefix.programFilesPath());
}

QString PhotoshopUtil::fileSystemPath(const QString &registryPath)
{
    return prefix.hostPath(registryPath);
}
