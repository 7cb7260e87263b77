#include "safefolder.h"

#include "folderaccess.h"

#include <QDir>
#include <QIODevice>

#include <cstring>

#include <string>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

// Windows: each folder is a handle opened without following reparse points and without delete
// sharing, so neither it nor a folder above it in a walk can be renamed or replaced while it is
// open. Entries are opened the same way, checked on the handle (attributes, final path) and
// deleted through it.

namespace {

// WriteFile counts in DWORDs: a larger buffer goes in pieces.
constexpr DWORD writePiece = 256 * 1024;
constexpr DWORD folderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

HANDLE toHandle(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// A name is one path component: no separator, no stream, not "." or "..".
bool isPlainName(const QString &name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 32 || forbidden.contains(c))
            return false;
    }
    return true;
}

// The path that the handle's object has now, "\\?\C:\..." (or "\\?\UNC\...").
QString handlePath(HANDLE handle)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return QString();
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), int(length));
        buffer.resize(length + 1);
    }
    return QString();
}

bool samePath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Handle
{
    HANDLE value = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle)
        : value(handle)
    {}
    ~Handle()
    {
        if (isValid())
            CloseHandle(value);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool isValid() const { return value != INVALID_HANDLE_VALUE; }
    HANDLE release()
    {
        const HANDLE handle = value;
        value = INVALID_HANDLE_VALUE;
        return handle;
    }
};

HANDLE openEntry(const QString &path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0,
                 SECURITY_ATTRIBUTES *security = nullptr)
{
    return CreateFileW(wide(path).c_str(), access, share, security, disposition,
                       flags | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool attributesOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION *info)
{
    return GetFileInformationByHandle(handle, info) != 0;
}

bool isReparsePoint(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isFolder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool writeAll(HANDLE handle, const char *data, qint64 size)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD part = DWORD(qMin<qint64>(size, writePiece));
        if (!WriteFile(handle, data, part, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Reads up to size bytes, fewer only at the end of the file; -1 on an error.
qint64 readFully(HANDLE handle, char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(handle, data + done, DWORD(size - done), &got, nullptr))
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

auto readerOf(HANDLE handle)
{
    return [handle](char *data, qint64 size) { return readFully(handle, data, size); };
}

// A read-only file cannot be deleted or replaced. Its attribute is shared by every name of the
// file, so it is cleared only when this is the file's only name.
bool clearReadOnly(HANDLE handle, const BY_HANDLE_FILE_INFORMATION &info)
{
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return true;
    if (info.nNumberOfLinks != 1)
        return false;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = info.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) != 0;
}

bool deleteThrough(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof(disposition)) != 0;
}

struct SidHolder
{
    std::vector<BYTE> data;
    PSID sid() { return data.empty() ? nullptr : data.data(); }
};

SidHolder wellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    SidHolder holder;
    DWORD size = SECURITY_MAX_SID_SIZE;
    holder.data.resize(size);
    if (!CreateWellKnownSid(type, nullptr, holder.sid(), &size))
        holder.data.clear();
    return holder;
}

// Enables a privilege of the process for the lifetime of the object, as far as the token has it.
class Privilege
{
public:
    explicit Privilege(const wchar_t *name)
    {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return;
        TOKEN_PRIVILEGES wanted = {};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid))
            return;
        DWORD size = sizeof(previous);
        adjusted =
            AdjustTokenPrivileges(token, FALSE, &wanted, sizeof(previous), &previous, &size) != 0;
    }
    ~Privilege()
    {
        if (adjusted)
            AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr);
        if (token)
            CloseHandle(token);
    }
    Privilege(const Privilege &) = delete;
    Privilege &operator=(const Privilege &) = delete;

private:
    HANDLE token = nullptr;
    TOKEN_PRIVILEGES previous = {};
    bool adjusted = false;
};

// The protected security descriptor, freed with LocalFree.
PSECURITY_DESCRIPTOR protectedSecurity()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            FolderAccess::protectedDescriptor(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

} // namespace

void SafeFolder::close()
{
    if (handle != -1)
        CloseHandle(toHandle(handle));
    handle = -1;
}

bool SafeFolder::fail(const QString &operation, const QString &name) const
{
    const DWORD error = GetLastError();
    lastError = QStringLiteral("%1 %2: %3")
                    .arg(operation, name.isEmpty() ? folderPath : filePath(name),
                         qt_error_string(int(error)));
    SetLastError(error);
    return false;
}

SafeFolder SafeFolder::open(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (QDir::isRelativePath(clean))
        return SafeFolder();
    // Links in the given path itself are followed: it comes from the system. Without delete
    // sharing, neither it nor a folder above it can be renamed and replaced by a link while the
    // operations below it, which name their entries by path, are under way.
    Handle folder(CreateFileW(wide(QDir::toNativeSeparators(clean)).c_str(), folderAccess,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!folder.isValid() || !attributesOf(folder.value, &info) || !isFolder(info.dwFileAttributes))
        return SafeFolder();
    const QString system = handlePath(folder.value);
    if (system.isEmpty())
        return SafeFolder();
    return SafeFolder(reinterpret_cast<qintptr>(folder.release()), clean, system);
}

SafeFolder::Kind SafeFolder::kind(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return Kind::Missing;
    const DWORD attributes =
        GetFileAttributesW(wide(systemFolderPath + QLatin1Char('\\') + name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Kind::Missing;
    if (isReparsePoint(attributes))
        return Kind::Link;
    if (isFolder(attributes))
        return Kind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return Kind::Other;
    return Kind::File;
}

QStringList SafeFolder::entries() const
{
    QStringList names;
    if (!isValid())
        return names;
    WIN32_FIND_DATAW data = {};
    const HANDLE find = FindFirstFileExW(wide(systemFolderPath + QStringLiteral("\\*")).c_str(),
                                         FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QString name = QString::fromWCharArray(data.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

SafeFolder SafeFolder::folder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    const QString child = systemFolderPath + QLatin1Char('\\') + name;
    Handle folder(
        openEntry(child, folderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    if (!folder.isValid()) {
        fail(QStringLiteral("Unable to open"), name);
        return SafeFolder();
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!attributesOf(folder.value, &info) || !isFolder(info.dwFileAttributes) ||
        isReparsePoint(info.dwFileAttributes)) {
        lastError = QStringLiteral("%1 is a link or no folder").arg(filePath(name));
        return SafeFolder();
    }
    // The handle is what the walk expected, not something that a link put in its place.
    const QString system = handlePath(folder.value);
    if (!samePath(system, child)) {
        lastError = QStringLiteral("%1 leads to %2").arg(filePath(name), system);
        return SafeFolder();
    }
    return below(reinterpret_cast<qintptr>(folder.release()), name, system);
}

SafeFolder SafeFolder::openFollowingLinks(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    // Reparse points followed, but no delete sharing: what it leads to cannot be renamed away
    // while it is judged and used.
    Handle folder(CreateFileW(wide(systemFolderPath + QLatin1Char('\\') + name).c_str(),
                              folderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.isValid()) {
        fail(QStringLiteral("Unable to open"), name);
        return SafeFolder();
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!attributesOf(folder.value, &info) || !isFolder(info.dwFileAttributes)) {
        lastError = QStringLiteral("%1 is no folder").arg(filePath(name));
        return SafeFolder();
    }
    const QString system = handlePath(folder.value);
    if (system.isEmpty()) {
        fail(QStringLiteral("Unable to read the final path of"), name);
        return SafeFolder();
    }
    return below(reinterpret_cast<qintptr>(folder.release()), name, system);
}

Qt::CaseSensitivity SafeFolder::nameCase()
{
    return Qt::CaseInsensitive;
}

QString SafeFolder::finalPath() const
{
    if (!isValid())
        return QString();
    // "\\?\C:\x" is "C:/x" and "\\?\UNC\server\share" is "//server/share", as Qt and the
    // Linux layer write paths.
    QString path = handlePath(toHandle(handle));
    static const QString unc = QStringLiteral("\\\\?\\UNC\\");
    static const QString local = QStringLiteral("\\\\?\\");
    if (path.startsWith(unc, Qt::CaseInsensitive))
        path = QStringLiteral("\\\\") + path.mid(unc.size());
    else if (path.startsWith(local))
        path = path.mid(local.size());
    else
        return QString(); // a volume without a drive letter: nothing to compare it with
    return QDir::fromNativeSeparators(path);
}

bool SafeFolder::hasTrustedOwner(Area area, bool isBase) const
{
    if (!isValid())
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(toHandle(handle), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool trusted = false;
    if (owner) {
        std::vector<BYTE> user = FolderAccess::processUser();
        const bool isUser = !user.empty() && EqualSid(owner, user.data());
        const bool administrator = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                   IsWellKnownSid(owner, WinLocalSystemSid);
        if (area == Area::Machine) {
            // Wine 8 reports one owner for every file of its Unix user, the token's user
            // (S-1-5-21-0-0-0-1000), for the folders of the prefix and for those this process
            // makes alike, whatever owner was set; other Unix users' files are Anonymous Logon.
            // That user is the machine's owner there. On Windows it is never trusted here: an
            // administrator's unelevated programs run as the same user.
            std::vector<BYTE> wineUser = FolderAccess::trustedProcessUser();
            trusted = FolderAccess::isMachineOwner(owner) ||
                      (!wineUser.empty() && EqualSid(owner, wineUser.data()));
        } else {
            // The user's own folders, and what an administrator or the system made there.
            // Whether Windows gives a profile's folders to the user or to the system varies,
            // so a base owned by the system passes too: a standard user cannot make such a
            // folder, and another user's profile (their owner) is still refused.
            trusted = isUser || administrator;
            Q_UNUSED(isBase);
        }
    }
    LocalFree(descriptor);
    return trusted;
}

SafeFolder SafeFolder::makeFolder(const QString &name, Access access) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    SECURITY_ATTRIBUTES security = {};
    security.nLength = sizeof(security);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (access == Access::Protected) {
        descriptor = protectedSecurity();
        if (!descriptor) {
            fail(QStringLiteral("Unable to make a security descriptor for"), name);
            return SafeFolder();
        }
        security.lpSecurityDescriptor = descriptor;
    }
    const bool made = CreateDirectoryW(wide(systemFolderPath + QLatin1Char('\\') + name).c_str(),
                                       descriptor ? &security : nullptr) ||
                      GetLastError() == ERROR_ALREADY_EXISTS;
    if (!made)
        fail(QStringLiteral("Unable to create"), name);
    if (descriptor)
        LocalFree(descriptor);
    return made ? folder(name) : SafeFolder();
}

bool SafeFolder::removeFile(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    const QString child = systemFolderPath + QLatin1Char('\\') + name;
    Handle entry(openEntry(child, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!entry.isValid())
        return fail(QStringLiteral("Unable to remove"), name);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!attributesOf(entry.value, &info))
        return fail(QStringLiteral("Unable to remove"), name);
    const bool link = isReparsePoint(info.dwFileAttributes);
    if (!link && isFolder(info.dwFileAttributes)) {
        lastError = QStringLiteral("Unable to remove %1: it is a folder").arg(filePath(name));
        return false;
    }
    if (!link && !samePath(handlePath(entry.value), child)) {
        lastError =
            QStringLiteral("Unable to remove %1: it is not where it was").arg(filePath(name));
        return false;
    }
    if (!link && !clearReadOnly(entry.value, info)) {
        lastError = QStringLiteral("Unable to remove %1: it is read-only").arg(filePath(name));
        return false;
    }
    if (!deleteThrough(entry.value))
        return fail(QStringLiteral("Unable to remove"), name);
    return true;
}

bool SafeFolder::removeFolder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    const QString child = systemFolderPath + QLatin1Char('\\') + name;
    Handle entry(openEntry(child, DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!entry.isValid())
        return fail(QStringLiteral("Unable to remove"), name);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!attributesOf(entry.value, &info) || !isFolder(info.dwFileAttributes) ||
        isReparsePoint(info.dwFileAttributes) || !samePath(handlePath(entry.value), child)) {
        lastError =
            QStringLiteral("Unable to remove %1: it is a link or no folder").arg(filePath(name));
        return false;
    }
    // Fails for a folder that is not empty.
    if (!deleteThrough(entry.value))
        return fail(QStringLiteral("Unable to remove"), name);
    return true;
}

bool SafeFolder::copyFile(QIODevice &source, const QString &name, Digest *written, Mode mode) const
{
    // Whether a file may be run is up to the folder's access list, which the file inherits.
    Q_UNUSED(mode)
    if (!isValid() || !isPlainName(name))
        return false;
    // CREATE_NEW without following a reparse point: nothing that stands there is written to.
    Handle file(openEntry(systemFolderPath + QLatin1Char('\\') + name, GENERIC_WRITE, 0, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL));
    if (!file.isValid())
        return fail(QStringLiteral("Unable to create"), name);
    const HANDLE handle = file.value;
    bool ok = writeFrom(source, name, written, [handle](const char *data, qint64 size) {
        return writeAll(handle, data, size);
    });
    if (!CloseHandle(file.release()) && ok)
        ok = fail(QStringLiteral("Unable to write"), name);
    return ok;
}

bool SafeFolder::digest(const QString &name, Digest *digest) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    const QString child = systemFolderPath + QLatin1Char('\\') + name;
    Handle file(openEntry(child, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!file.isValid() || !attributesOf(file.value, &info))
        return fail(QStringLiteral("Unable to open"), name);
    return !isFolder(info.dwFileAttributes) && !isReparsePoint(info.dwFileAttributes) &&
           samePath(handlePath(file.value), child) &&
           readThrough(name, readerOf(file.value), [digest](const char *data, qint64 size) {
               digest->add(data, size);
               return true;
           });
}

SafeFolder::ReadResult SafeFolder::readFile(const QString &name, qint64 limit,
                                            QByteArray *content) const
{
    content->clear();
    if (!isValid() || !isPlainName(name))
        return ReadResult::Failed;
    const QString child = systemFolderPath + QLatin1Char('\\') + name;
    Handle file(openEntry(child, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file.isValid()) {
        const DWORD error = GetLastError();
        fail(QStringLiteral("Unable to open"), name);
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                              : ReadResult::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    LARGE_INTEGER size = {};
    if (!attributesOf(file.value, &info) || !GetFileSizeEx(file.value, &size)) {
        fail(QStringLiteral("Unable to read"), name);
        return ReadResult::Failed;
    }
    if (isFolder(info.dwFileAttributes) || isReparsePoint(info.dwFileAttributes) ||
        GetFileType(file.value) != FILE_TYPE_DISK || !samePath(handlePath(file.value), child))
        return ReadResult::NotAFile;
    if (size.QuadPart > limit)
        return ReadResult::TooLarge;
    return readInto(name, readerOf(file.value), limit, content);
}

bool SafeFolder::replaceFile(const QString &name, const QByteArray &content, Owner owner) const
{
    // Whoever the owner, the new file is made afresh and renamed over the old one, so it has the
    // owner and access list the folder gives new files; nothing of the old file's is copied.
    // Keeping the old owner matters only for Wine's registry files, which are Linux files.
    Q_UNUSED(owner)
    if (!isValid() || !isPlainName(name))
        return false;
    removeLeftovers(name);
    const QString target = systemFolderPath + QLatin1Char('\\') + name;
    const QString temporary = temporaryName(name);
    const QString temporaryPath = systemFolderPath + QLatin1Char('\\') + temporary;
    {
        Handle file(openEntry(temporaryPath, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
        if (!file.isValid())
            return fail(QStringLiteral("Unable to create"), temporary);
        // A full disk may only show when the data reaches it.
        const bool written = writeAll(file.value, content.constData(), content.size()) &&
                             FlushFileBuffers(file.value);
        if (!written || !CloseHandle(file.release())) {
            fail(QStringLiteral("Unable to write"), temporary);
            const QString error = lastError;
            removeFile(temporary);
            lastError = error;
            return false;
        }
    }
    // The old file is replaced only when it is a file (never through a link) that can go.
    if (kind(name) != Kind::Missing) {
        Handle old(openEntry(target, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             OPEN_EXISTING));
        BY_HANDLE_FILE_INFORMATION info = {};
        if (!old.isValid() || !attributesOf(old.value, &info) || isFolder(info.dwFileAttributes) ||
            isReparsePoint(info.dwFileAttributes) || !clearReadOnly(old.value, info)) {
            lastError = QStringLiteral("Unable to replace %1: it is no file that can be replaced")
                            .arg(filePath(name));
            removeFile(temporary);
            return false;
        }
    }
    if (!MoveFileExW(wide(temporaryPath).c_str(), wide(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail(QStringLiteral("Unable to replace"), name);
        const QString error = lastError;
        removeFile(temporary);
        lastError = error;
        return false;
    }
    return true;
}

bool SafeFolder::isProtected() const
{
    if (!isValid())
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(toHandle(handle), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> user = FolderAccess::trustedProcessUser();
    const bool safe = FolderAccess::isProtected(descriptor, user.empty() ? nullptr : user.data());
    LocalFree(descriptor);
    return safe;
}

bool SafeFolder::protect() const
{
    if (!isValid())
        return false;
    // Administrators may take any object over and set any owner, once they use these rights.
    const Privilege takeOwnership(L"SeTakeOwnershipPrivilege");
    const Privilege restore(L"SeRestorePrivilege");
    Handle folder(openEntry(systemFolderPath, WRITE_DAC | WRITE_OWNER | READ_CONTROL,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!folder.isValid() || !attributesOf(folder.value, &info))
        return fail(QStringLiteral("Unable to take over"), QString());
    if (!isFolder(info.dwFileAttributes) || isReparsePoint(info.dwFileAttributes) ||
        !samePath(handlePath(folder.value), systemFolderPath)) {
        lastError =
            QStringLiteral("Unable to take over %1: it is not where it was").arg(folderPath);
        return false;
    }
    const PSECURITY_DESCRIPTOR descriptor = protectedSecurity();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    SidHolder administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    if (!descriptor || !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
        !administrators.sid()) {
        if (descriptor)
            LocalFree(descriptor);
        return fail(QStringLiteral("Unable to make a security descriptor for"), QString());
    }
    const DWORD result = SetSecurityInfo(folder.value, SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                             PROTECTED_DACL_SECURITY_INFORMATION,
                                         administrators.sid(), nullptr, dacl, nullptr);
    LocalFree(descriptor);
    if (result != ERROR_SUCCESS) {
        SetLastError(result);
        return fail(QStringLiteral("Unable to take over"), QString());
    }
    return true;
}
