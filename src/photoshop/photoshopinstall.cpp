/*
 * Gives PhotoshopInstall equality over all seven fields, and registers its list type under the
 * name that queued signal connections use.
 */
#include "photoshop/photoshopinstall.h"

bool PhotoshopInstall::operator==(const PhotoshopInstall &other) const
{
    return versionText == other.versionText && pluginPath == other.pluginPath &&
           applicationPath == other.applicationPath && extensionsPath == other.extensionsPath &&
           version == other.version && minorVersion == other.minorVersion &&
           is64Bit == other.is64Bit;
}

void registerPhotoshopInstallMetaType()
{
    qRegisterMetaType<QList<PhotoshopInstall>>("QList<PhotoshopInstall>");
}
