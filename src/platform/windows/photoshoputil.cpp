/*
 * Implements discovery on Windows with direct Win32 calls: registry reads under HKEY_LOCAL_MACHINE
 * in a view the caller chooses, an executable's fixed version block and binary type, a snapshot of
 * running process names, and launching the host executable through the shell. Paths arrive with
 * forward slashes and are converted to native separators before each call. Folder lookups go to
 * KnownFolders, and bitness is also answered statically, so code without an object can ask. Raw
 * registry text goes to the base class's registryString together with whether it was truncated.
 */
#include "platform/windows/photoshoputil.h"

#include "platform/windows/knownfolders.h"
#include "system/windows/wintext.h"

#include "system/safefolder.h"

#include <QDebug>
#include <QDir>
#include <QSysInfo>

#include <vector>

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

namespace {

using WinText::wide;

} // namespace

PhotoshopUtil::PhotoshopUtil(const Machine &machine, QObject *parent)
    : BasePhotoshopUtil(parent)
{
    Q_UNUSED(machine)
}

bool PhotoshopUtil::isWow64()
{
    using IsWow64ProcessFunction = BOOL(WINAPI *)(HANDLE, PBOOL);
    // Looked up at run time: Windows versions without it are 32-bit only.
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process")));
    // Without the export, the system counts as 32-bit only and the answer is false.
    if (!isWow64Process)
        return false;
    BOOL wow64 = FALSE;
    // A failing call is also reported as not under WoW64.
    if (!isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 != FALSE;
}

bool PhotoshopUtil::machineIs64BitWindows()
{
    // A 64-bit process is never under WoW64, and only 64-bit Windows runs one.
    return sizeof(void *) == 8 || isWow64();
}

bool PhotoshopUtil::launch(const PhotoshopInstall &install)
{
    const QString dir = QDir::cleanPath(install.applicationPath);
    // A missing executable returns false before anything is started, without a log entry.
    if (!SafeFolder::exists(dir + QStringLiteral("/Photoshop.exe")))
        return false;
    // Started by full path in its own folder; the installer's current folder stays as it is.
    const std::wstring exe = wide(QDir::toNativeSeparators(dir + QStringLiteral("/Photoshop.exe")));
    const std::wstring folder = wide(QDir::toNativeSeparators(dir));
    // ShellExecuteW answers a value above 32 on success, an error code otherwise.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, exe.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL));
    // The error code is logged as a signed 64-bit number, so the INT_PTR value loses nothing.
    if (result <= 32) {
        qCritical() << QStringLiteral("Unable to start %1 (%2)")
                           .arg(QString::fromStdWString(exe))
                           .arg(qint64(result));
        return false;
    }
    qDebug() << QStringLiteral("Started %1").arg(QString::fromStdWString(exe));
    return true;
}

QString PhotoshopUtil::userAppDataDir()
{
    return KnownFolders::userAppData();
}

QString PhotoshopUtil::commonFilesDir()
{
    return KnownFolders::commonFiles();
}

bool PhotoshopUtil::is64BitWindows()
{
    return machineIs64BitWindows();
}

QString PhotoshopUtil::windowsVersion()
{
    // The kernel version as Qt reports it, not a marketing name.
    return QSysInfo::kernelVersion();
}

bool PhotoshopUtil::readRegistrySubKeys(const QString &key, quint32 view, QStringList *names)
{
    HKEY handle = nullptr;
    // view carries the WOW64 registry flag the caller chooses, OR-ed into the requested rights. A
    // key that cannot be opened returns false before names is cleared, so the caller's previous
    // list survives.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(key).c_str(), 0, KEY_ENUMERATE_SUB_KEYS | view,
                      &handle) != ERROR_SUCCESS)
        return false;

    names->clear();
    // The loop ends at the first result other than success, normally "no more items". Any other
    // error also ends the list quietly, and the call still returns true.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {}; // the longest key name and its terminator
        // Reset on every pass because the call overwrites it with the name's length without the
        // terminator, which is why it serves directly as the character count.
        DWORD length = 256;
        if (RegEnumKeyExW(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names->append(QString::fromWCharArray(name, int(length)));
    }
    RegCloseKey(handle);
    return true;
}

bool PhotoshopUtil::readRegistryString(const QString &key, const QString &name, QString *result,
                                       quint32 view)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(key).c_str(), 0, KEY_QUERY_VALUE | view, &handle) !=
        ERROR_SUCCESS)
        return false;

    // A value longer than registryValueBytes gives ERROR_MORE_DATA, which is passed on flagged.
    // size then holds the length the value needs, not what the buffer holds.
    wchar_t buffer[registryValueBytes / sizeof(wchar_t)] = {};
    DWORD size = registryValueBytes;
    const LONG status = RegQueryValueExW(handle, wide(name).c_str(), nullptr, nullptr,
                                         reinterpret_cast<LPBYTE>(buffer), &size);
    // Closed before the status is judged, so the key is released on every path after the query.
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        return false;
    return registryString(key, name, reinterpret_cast<const char16_t *>(buffer), qint64(size),
                          status == ERROR_MORE_DATA, result);
}

BasePhotoshopUtil::VersionInfo PhotoshopUtil::readFileVersion(const QString &path, int *major,
                                                              int *minor)
{
    const std::wstring file = wide(QDir::toNativeSeparators(path));
    DWORD handle = 0;
    // A size of zero means no version resource could be read, reported as NoSize.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0)
        return VersionInfo::NoSize;

    std::vector<char> buffer(size);
    if (!GetFileVersionInfoW(file.c_str(), handle, size, buffer.data()))
        return VersionInfo::NoInfo;
    void *value = nullptr;
    UINT length = 0;
    // The root path "\\" asks for the fixed-size version block.
    if (!VerQueryValueW(buffer.data(), L"\\", &value, &length))
        return VersionInfo::NoValue;
    if (length == 0)
        return VersionInfo::NoLength;
    const auto *info = static_cast<const VS_FIXEDFILEINFO *>(value);
    // A block with a different signature is rejected rather than read as version numbers.
    if (info->dwSignature != 0xFEEF04BD)
        return VersionInfo::WrongSignature;

    *major = HIWORD(info->dwFileVersionMS);
    *minor = LOWORD(info->dwFileVersionMS);
    // Only the most significant doubleword is used: dwFileVersionMS 0x000E0001 gives major 14,
    // minor 1. The build and revision words are dropped.
    return VersionInfo::Ok;
}

bool PhotoshopUtil::readBinaryType(const QString &path, quint32 *type)
{
    DWORD binaryType = 0;
    // type receives the Win32 binary-type code unchanged, and it is written only on success.
    if (!GetBinaryTypeW(wide(QDir::toNativeSeparators(path)).c_str(), &binaryType))
        return false;
    *type = binaryType;
    return true;
}

QStringList PhotoshopUtil::runningProcessNames()
{
    QStringList names;
    // A failed snapshot returns an empty list, which only the warning tells apart from no
    // processes.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        qWarning()
            << QStringLiteral("Unable to list the running processes (%1)").arg(GetLastError());
        return names;
    }
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    // Executable names only, without paths, and repeated once for each running instance.
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        names.append(QString::fromWCharArray(entry.szExeFile));
    CloseHandle(snapshot);
    return names;
}

QString PhotoshopUtil::programFilesDir()
{
    // Read from the environment, not the shell folder API; empty when ProgramFiles is unset.
    return qEnvironmentVariable("ProgramFiles");
}

QString PhotoshopUtil::fileSystemPath(const QString &registryPath)
{
    // On Windows a registry path already is a file-system path, so it is returned unchanged.
    return registryPath;
}
