#pragma once

#include "platform/machine.h"

#include "photoshop/basephotoshoputil.h"

// Discovery on Windows: the registry, version resources and processes through the Win32 API.
class PhotoshopUtil : public BasePhotoshopUtil
{
    Q_OBJECT

public:
    // Windows is the one machine.
    explicit PhotoshopUtil(const Machine &machine, QObject *parent = nullptr);

    // True when this 32-bit process runs on 64-bit Windows.
    static bool isWow64();
    // True on 64-bit Windows: a 64-bit process, or a 32-bit one under WoW64. What
    // is64BitWindows() answers, without an object.
    static bool machineIs64BitWindows();

    bool launch(const PhotoshopInstall &install) override;
    QString userAppDataDir() override;
    QString commonFilesDir() override;

    bool is64BitWindows() override;
    QString windowsVersion() override;
    bool readRegistrySubKeys(const QString &key, quint32 view, QStringList *names) override;
    bool readRegistryString(const QString &key, const QString &name, QString *result,
                            quint32 view) override;
    VersionInfo readFileVersion(const QString &path, int *major, int *minor) override;
    bool readBinaryType(const QString &path, quint32 *type) override;
    QStringList runningProcessNames() override;
    QString programFilesDir() override;
    QString fileSystemPath(const QString &registryPath) override;
};
