/*
 * Resolves the shell's per-user and machine-wide folders through SHGetFolderPathW, returned with
 * forward slashes, or empty when the call fails.
 */
#include "platform/windows/knownfolders.h"

#include <QDir>

#include <windows.h>

#include <shlobj.h>

namespace {

QString folder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(path));
}

} // namespace

QString KnownFolders::userAppData()
{
    return folder(CSIDL_APPDATA);
}

QString KnownFolders::commonFiles()
{
    // 32-bit Windows has no separate x86 folder.
    const QString x86 = folder(CSIDL_PROGRAM_FILES_COMMONX86);
    // An empty x86 lookup falls back to the plain Common Files folder.
    return x86.isEmpty() ? folder(CSIDL_PROGRAM_FILES_COMMON) : x86;
}

QString KnownFolders::commonAppData()
{
    return folder(CSIDL_COMMON_APPDATA);
}
