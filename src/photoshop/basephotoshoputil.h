#pragma once

#include "photoshop/photoshopinstall.h"
#include "photoshop/versioninfo.h"
#include "system/basefolder.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>

class QWidget;

// Discovery of the Photoshop installations of the machine. The rules and the flow live here;
// the platform subclass PhotoshopUtil supplies the machine's services (registry, version
// resources, known folders, processes, launching).
class BasePhotoshopUtil : public QObject
{
    Q_OBJECT

public:
    // Registry views, as the Win32 access flags KEY_WOW64_64KEY and KEY_WOW64_32KEY.
    enum RegistryView : quint32 { DefaultView = 0, View64Key = 0x0100, View32Key = 0x0200 };

    // How reading an executable's version resource went, by the step that failed.
    using VersionInfo = ::VersionInfo;

    // What discovery found, as the window's first page and the unattended run's exit code tell
    // it. Only a compatible installation with an extensions folder can take the extension.
    enum class Discovery {
        MachineRefused,     // the run may not act on this machine at all (machineRefusal)
        RegistryUnreadable, // nothing is known: not the same as finding none
        NoneFound,
        NoneCompatible,     // only versions too old
        NoExtensionsFolder, // compatible, but none has a folder to install into
        Usable,
    };

    // GetBinaryType's answers for a 32-bit and a 64-bit executable.
    static constexpr quint32 Scs32BitBinary = 0;
    static constexpr quint32 Scs64BitBinary = 6;

    explicit BasePhotoshopUtil(QObject *parent = nullptr);
    ~BasePhotoshopUtil() override;

    QList<PhotoshopInstall> installations;
    // Whether the extensions folders are the machine-wide ones, below the 32-bit Common Files
    // folder, instead of the current user's (for deployments run as another account).
    bool allUsers = false;
    // Set by the platform when the machine's registry exists but cannot be read or parsed:
    // discovery then knows nothing, which is not the same as finding no Photoshop.
    bool registryUnreadable = false;
    // Set by the platform when an elevated run may not act on this machine at all (its
    // machine-level folders are not only an administrator's): why, for the log. Discovery then
    // looks at nothing.
    QString machineRefusal;

    // Starts that installation's Photoshop; true when it was handed over to be started.
    virtual bool launch(const PhotoshopInstall &install) = 0;
    // The folder below which "Adobe" lies; empty when it cannot be determined.
    virtual QString userAppDataDir() = 0;
    // The 32-bit programs' Common Files folder, below which "Adobe" lies for all users; empty
    // when it cannot be determined.
    virtual QString commonFilesDir() = 0;
    // The base of the extensions folders for this user or all users, opened and judged; by
    // default the folders above, reached by their paths.
    virtual BaseFolder baseFolder(SafeFolder::Area area);

    // The one decision of whether there is anything to install into, for the window and /quiet.
    static Discovery classify(const QList<PhotoshopInstall> &installations, bool registryUnreadable,
                              bool machineRefused = false);
    Discovery discovery() const;

    static void normaliseVersion(PhotoshopInstall &install);
    static bool isCompatible(const PhotoshopInstall &install);
    // True for a process image name that is Photoshop's, in any letter case.
    static bool isPhotoshopImageName(const QString &name);

    // The extensions folder of that installation's generation below the base folder, made when
    // missing; its path in dir.
    bool resolveExtensionsDir(QString *dir, const PhotoshopInstall &install);
    // The extensions folders of the compatible generations below an application-data folder,
    // as resolveExtensionsDir names them, without making them; empty for an unknown folder.
    static QStringList compatibleExtensionsFolders(const QString &appData);
    bool launchPreferredInstallation();

    // False when the registry cannot be read (registryUnreadable).
    bool detectInstallations();
    bool scanRegistry(quint32 view);
    bool readInstallation(const QString &dir, PhotoshopInstall &install);
    bool detectExtensionsPath(PhotoshopInstall &install);
    bool containsInstallation(const PhotoshopInstall &install) const;
    bool chooseInstallationManually(QWidget *parent);
    // After chooseInstallationManually() failed: the chosen Photoshop's name ("Photoshop CS6")
    // when it was too old, else empty.
    QString tooOldChoice;
    // A Photoshop generation's name by its normalised version.
    static QString generationName(int version);
    // The least size of the manual choice's file dialog, in logical pixels.
    static QSize manualDialogSize();
    bool isPhotoshopRunning();

    // The machine's services.
    // Why an elevated run may not act on this machine; empty when it may (the default).
    virtual QString judgeMachine();
    // True on 64-bit Windows, where the registry has a 32-bit and a 64-bit view.
    virtual bool is64BitWindows() = 0;
    virtual QString windowsVersion() = 0;
    // Sub-key names of HKEY_LOCAL_MACHINE\key in enumeration order; false when the key
    // cannot be opened in that view.
    virtual bool readRegistrySubKeys(const QString &key, quint32 view, QStringList *names) = 0;
    // A string value of HKEY_LOCAL_MACHINE\key; result is written only on success.
    virtual bool readRegistryString(const QString &key, const QString &name, QString *result,
                                    quint32 view) = 0;
    virtual VersionInfo readFileVersion(const QString &path, int *major, int *minor) = 0;
    virtual bool readBinaryType(const QString &path, quint32 *type) = 0;
    // Image names of the running processes.
    virtual QStringList runningProcessNames() = 0;
    // Where the file dialog of the manual choice starts; empty for its default.
    virtual QString programFilesDir() = 0;
    // The folder a path read from the registry names, as the file functions take it.
    virtual QString fileSystemPath(const QString &registryPath) = 0;

protected:
    // Registry strings are read into a buffer of this size; a longer value counts as missing.
    static constexpr int registryValueBytes = 2048;
    // The string in a value's data (UTF-16, bytes long), read as RegQueryValueExW reads it into
    // a buffer of registryValueBytes: data that does not fit (or, tooLong, did not), or fills it
    // without a terminator, is no string and is logged as bad; false then.
    static bool registryString(const QString &key, const QString &name, const char16_t *data,
                               qint64 bytes, bool tooLong, QString *result);

    // Asks the user for Photoshop.exe; an empty result means the dialog was cancelled.
    virtual QString askForPhotoshopExe(QWidget *parent, const QString &startDir);
};
