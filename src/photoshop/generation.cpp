/*
 * Maps a host executable's major file version to a host version number, then derives everything
 * version-dependent from that number: compatibility, display name, the panel host's folders and
 * the payload variant folders. normalised must run first, because the other functions compare
 * against the constants 60–90: an unnormalised 14 would fail isCompatible.
 * compatibleExtensionsFolders joins hostFolders' first entry for each compatible generation below
 * an absolute application-data folder.
 */
#include "photoshop/generation.h"

#include <QDir>

namespace {

// Ordered so that a >= comparison selects a generation together with every later one.
constexpr int cs6 = 60;
constexpr int cc = 70;
constexpr int cc2014 = 80;
constexpr int cc2015 = 90;

} // namespace

int Generation::normalised(int fileVersion)
{
    switch (fileVersion) {
    case 13:
        return cs6;
    case 14:
        return cc;
    case 15:
        return cc2014;
    case 16:
        return cc2015;
    default:
        // Versions outside 13–16 pass through unchanged: 12 stays 12, which name reports by its
        // file version, and 17 stays 17, which isCompatible rejects because 17 < 70.
        return fileVersion;
    }
}

bool Generation::isCompatible(int version)
{
    return version >= cc;
}

QString Generation::name(int version)
{
    switch (version) {
    case cs6:
        return QStringLiteral("Photoshop CS6");
    case cc:
        return QStringLiteral("Photoshop CC");
    case cc2014:
        return QStringLiteral("Photoshop CC 2014");
    case cc2015:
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
        // Any other number gets the fixed prefix with the number appended, e.g. 17 gives the
        // prefix followed by " 17".
        return QStringLiteral("Photoshop %1").arg(version);
    }
}

QStringList Generation::hostFolders(int version)
{
    // CC 2014 and later read CEP; CC its service manager 4; the CS generations their own.
    if (version >= cc2014)
        return {QStringLiteral("CEP")};
    if (version >= cc)
        return {QStringLiteral("CEPServiceManager4")};
    if (version >= cs6)
        return {QStringLiteral("CS6ServiceManager")};
    // Below 60, e.g. an unnormalised 12, this returns two folders to be tried in this order.
    return {QStringLiteral("CS5ServiceManager"), QStringLiteral("CS5.5ServiceManager")};
}

QStringList Generation::compatibleExtensionsFolders(const QString &appData)
{
    // A relative folder would otherwise resolve against the current directory, so it yields no
    // folders.
    if (appData.isEmpty() || QDir::isRelativePath(appData))
        return {};
    const QString base = QDir::cleanPath(appData) + QStringLiteral("/Adobe/");
    QStringList folders;
    // 70 gives base + "CEPServiceManager4/extensions" and 80 gives base + "CEP/extensions"; the
    // contains check drops a path that two generations would share.
    for (const int version : {cc, cc2014}) {
        const QString folder =
            base + hostFolders(version).constFirst() + QStringLiteral("/extensions");
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList Generation::payloadVariants(int version, bool is64Bit)
{
    const QString number = QString::number(version);
    // For version 80 on a 64-bit machine this gives "common", "80", "80x64".
    return {QStringLiteral("common"), number,
            number + (is64Bit ? QStringLiteral("x64") : QStringLiteral("x86"))};
}
