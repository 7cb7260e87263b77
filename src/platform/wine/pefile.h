#pragma once

#include "photoshop/versioninfo.h"

#include <QString>

// Reads what Windows' version and binary-type functions would report, from the file itself.
class PeFile
{
public:
    // The file version of an executable's RT_VERSION resource, failing at the same step as
    // GetFileVersionInfoSizeW / GetFileVersionInfoW / VerQueryValueW would.
    static VersionInfo readVersion(const QString &path, int *major, int *minor);
    // GetBinaryTypeW's answer: 0 for a 32-bit PE, 6 for AMD64/ARM64, 1 for a DOS program;
    // false for anything that is not an executable.
    static bool readBinaryType(const QString &path, quint32 *type);
};
