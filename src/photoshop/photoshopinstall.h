#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One Photoshop installation as discovery found it.
struct PhotoshopInstall
{
    QString versionText;     // registry sub-key while scanning, then the major file version
    QString pluginPath;      // Photoshop's plug-in folder
    QString applicationPath; // folder of Photoshop.exe, absolute, "/"-separated
    QString extensionsPath;  // where panel extensions go; empty when it could not be resolved
    int version = 0;         // host version number once normalised (14 -> 70)
    int minorVersion = 0;
    bool is64Bit = false;

    bool operator==(const PhotoshopInstall &other) const;
    bool operator!=(const PhotoshopInstall &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(PhotoshopInstall)

// Makes QList<PhotoshopInstall> known under that name for queued connections.
void registerPhotoshopInstallMetaType();
