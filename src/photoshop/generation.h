#pragma once

#include <QString>
#include <QStringList>

// What the product knows of Photoshop's generations, by the host version number a
// Photoshop.exe's major file version is normalised to (14 -> 70): which take the extension,
// what each is called, where its panel host looks for extensions and which payload variants it
// gets. Every rule about version numbers lives here.
class Generation
{
public:
    // The host version number of a major file version: 13, 14, 15, 16 -> 60, 70, 80, 90 (CS6,
    // CC, CC 2014, CC 2015); any other stays as it is.
    static int normalised(int fileVersion);
    // Whether the extension works in that generation: CC (70) and later.
    static bool isCompatible(int version);
    // "Photoshop CC 2014", by the normalised version; older ones by their file version.
    static QString name(int version);
    // The folders, below "Adobe" in an application-data folder, in which that generation's panel
    // host keeps its "extensions" folder, in the order they are tried: one for each generation,
    // two for CS5 (CS5's own when it exists, else CS5.5's).
    static QStringList hostFolders(int version);
    // The extensions folders of every compatible generation below an application-data folder,
    // "/"-separated; empty for an empty or relative folder.
    static QStringList compatibleExtensionsFolders(const QString &appData);
    // The payload's variant folders an installation takes, in the order they are copied.
    static QStringList payloadVariants(int version, bool is64Bit);
};
