/*
 * On Windows the fixture is the running Wine machine itself. Construction and destruction wipe the
 * Adobe keys, the uninstall entry, the Adobe app-data folder, the product data folder and the
 * folders makeFolder recorded. Every write checks isValid, which holds only under Wine and only
 * with the architecture the fixture asked for. Values are written through the 64-bit view, so keys
 * are named as a 64-bit program names them. Reads pass the caller's view in the access mask and
 * leave the key as given.
 */
#include "fixtureprefix.h"

#include "pellmarkconfig.h"
#include "photoshoputil.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <shlobj.h>

#include <string>

using namespace std::string_literals;

namespace {

// The tests write HKEY_LOCAL_MACHINE and drive C: they must never run on a real machine.
bool runningUnderWine()
{
    // Wine's ntdll exports wine_get_version and the Windows one does not; isValid, and through it
    // every write, rests on this check.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

HKEY openSoftware()
{
    HKEY software = nullptr;
    // The 64-bit view lets clear reach "Wow6432Node" as an ordinary subkey.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                      &software) != ERROR_SUCCESS)
        return nullptr;
    return software;
}

bool setValue(const QString &key, const QString &name, DWORD type, const void *data, DWORD size)
{
    HKEY handle = nullptr;
    // Missing keys are created along the way; the 64-bit view flag keeps the path from being
    // redirected.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.toStdWString().c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(handle, name.toStdWString().c_str(), 0, type,
                                   static_cast<const BYTE *>(data), size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return ok;
}

} // namespace

FixturePrefix::FixturePrefix(bool is64Bit)
    : underWine(runningUnderWine())
    , wide(is64Bit)
{
    if (isValid())
        clear();
}

const Machine &FixturePrefix::nowhere()
{
    static const Machine none{QString()};
    return none;
}

const Machine &FixturePrefix::machine() const
{
    // A default-constructed Machine is made on the first call and kept after that.
    if (!opened)
        opened = std::make_unique<Machine>();
    return *opened;
}

FixturePrefix::~FixturePrefix()
{
    if (isValid())
        clear();
}

// Takes away what the tests and the installer write: Photoshop's keys, the uninstall entry,
// the extensions folders and the data folder.
void FixturePrefix::clear()
{
    if (HKEY software = openSoftware()) {
        const std::wstring entry =
            L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\" PELLMARK_PRODUCT_CODE;
        // Each key is deleted in both views, since a test may have written either one; a key that
        // is absent is simply skipped.
        for (const std::wstring &key :
             {std::wstring(L"Adobe"), L"Wow6432Node\\Adobe"s, entry, L"Wow6432Node\\"s + entry})
            RegDeleteTreeW(software, key.c_str());
        RegCloseKey(software);
    }
    QDir(appDataPath() + QStringLiteral("/Adobe")).removeRecursively();
    QDir(QStringLiteral("C:/ProgramData/" PELLMARK_APP_FOLDER)).removeRecursively();
    // The outermost folders recorded by makeFolder are removed, then the record is emptied so a
    // later clear does not repeat them.
    for (const QString &folder : std::as_const(createdFolders))
        QDir(folder).removeRecursively();
    createdFolders.clear();
}

// The test prefix has one architecture; a fixture of the other cannot be made.
bool FixturePrefix::isValid() const
{
    // A 32-bit fixture on a 64-bit Wine machine is invalid, and then neither the constructor nor
    // the destructor clears anything.
    return underWine && wide == PhotoshopUtil::machineIs64BitWindows();
}

QString FixturePrefix::path() const
{
    return QStringLiteral("C:/");
}

bool FixturePrefix::is64Bit() const
{
    return wide;
}

QString FixturePrefix::hostPath(const QString &windowsPath) const
{
    // Only drive C maps. "C:\Program Files\X\" becomes "C:/Program Files/X", because cleanPath
    // drops the trailing separator.
    if (!windowsPath.startsWith(QLatin1String("C:\\"), Qt::CaseInsensitive))
        return QString();
    return QDir::cleanPath(QDir::fromNativeSeparators(windowsPath));
}

QString FixturePrefix::appDataPath() const
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(path));
}

bool FixturePrefix::makeFolder(const QString &windowsPath)
{
    const QString path = hostPath(windowsPath);
    // The isValid check keeps folders from being made anywhere but under Wine.
    if (path.isEmpty() || !isValid())
        return false;
    // Remember the outermost folder made here, to take it away again.
    QString outermost;
    // The loop walks up to the first existing folder, keeping the last missing one. For C:/A/B/C
    // with only C:/ present, outermost ends as C:/A, so clear removes the whole new branch.
    for (QString folder = path; !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
        outermost = folder;
    if (!outermost.isEmpty())
        createdFolders.append(outermost);
    return QDir().mkpath(path);
}

bool FixturePrefix::setRegistryString(const QString &key, const QString &name, const QString &value)
{
    const std::wstring text = value.toStdWString();
    // The byte count includes the terminating null: "abc" takes (3 + 1) * 2 = 8 bytes.
    return isValid() &&
           setValue(key, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}

bool FixturePrefix::readRegistryString(quint32 view, const QString &key, const QString &name,
                                       QString *value) const
{
    HKEY handle = nullptr;
    // The view goes into the access mask, so the system picks the registry view. The Wine version
    // rewrites the key through registryKey instead.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.toStdWString().c_str(), 0, KEY_QUERY_VALUE | view,
                      &handle) != ERROR_SUCCESS)
        return false;
    wchar_t buffer[4096] = {};
    // One wchar_t is held back so the buffer stays null-terminated even when the stored value
    // lacks its own null. A longer value makes the query fail, and the method returns false.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(handle, name.toStdWString().c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    *value = QString::fromWCharArray(buffer);
    return true;
}

bool FixturePrefix::readRegistryDword(quint32 view, const QString &key, const QString &name,
                                      quint32 *value) const
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.toStdWString().c_str(), 0, KEY_QUERY_VALUE | view,
                      &handle) != ERROR_SUCCESS)
        return false;
    DWORD number = 0;
    DWORD size = sizeof(number);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(handle, name.toStdWString().c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE *>(&number), &size);
    RegCloseKey(handle);
    // A value of another type or size is reported as missing rather than read.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(number))
        return false;
    *value = number;
    return true;
}

bool FixturePrefix::hasRegistryKey(quint32 view, const QString &key) const
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.toStdWString().c_str(), 0, KEY_QUERY_VALUE | view,
                      &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool FixturePrefix::setRegistryDword(const QString &key, const QString &name, quint32 value)
{
    const DWORD data = value;
    return isValid() && setValue(key, name, REG_DWORD, &data, sizeof(data));
}
