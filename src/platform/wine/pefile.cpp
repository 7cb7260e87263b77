#include "pefile.h"

// Placeholder until the PE reader lands.
BasePhotoshopUtil::VersionInfo PeFile::readVersion(const QString &, int *, int *)
{
    return BasePhotoshopUtil::VersionInfo::NoSize;
}
bool PeFile::readBinaryType(const QString &, quint32 *)
{
    return false;
}
