#include "system/safefolder.h"

#include "system/windows/wintext.h"

#include "system/programstart.h"
#include "system/windows/folderaccess.h"
#include "system/windows/privilege.h"
#include "system/windows/winhandle.h"

#include <QDir>
#include <QFile>
#include <QIODevice>

#include <string>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>

// Windows: each folder is a handle opened without following reparse points and without delete
// sharing, so neither it nor a folder above it in a walk can be renamed or replaced while it is
// open. Entries are opened the same way, checked on the handle (attributes, final path) and
// deleted through it.

namespace {

using WinText::wide;

constexpr DWORD folderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// Without delete sharing: a folder held open cannot be renamed and replaced while in use.
constexpr DWORD folderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Others may hold what is removed or replaced open, as long as they let it go.
constexpr DWORD anySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using Expect = WinHandle::Expect;
using Verdict = WinHandle::Verdict;

HANDLE toHandle(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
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

auto readerOf(const WinHandle &file)
{
    return [&file](char *data, qint64 size) { return file.readFully(data, size); };
}

} // namespace

qintptr SafeFolder::duplicateHandle() const
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), toHandle(handle), GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return -1;
    return reinterpret_cast<qintptr>(copy);
}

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
                         WinText::errorText(error));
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
    Verdict verdict = Verdict::Ok;
    WinHandle folder =
        WinHandle::openVerified(QDir::toNativeSeparators(clean), Expect::FollowedFolder,
                                folderAccess, folderSharing, &verdict);
    if (verdict != Verdict::Ok)
        return SafeFolder();
    return SafeFolder(reinterpret_cast<qintptr>(folder.release()), clean, folder.finalPath());
}

SafeFolder::Kind SafeFolder::kind(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return Kind::Missing;
    const DWORD attributes =
        GetFileAttributesW(wide(systemFolderPath + QLatin1Char('\\') + name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Kind::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Kind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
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
    Verdict verdict = Verdict::Ok;
    WinHandle folder =
        WinHandle::openVerified(systemFolderPath + QLatin1Char('\\') + name, Expect::Folder,
                                folderAccess, folderSharing, &verdict);
    if (verdict == Verdict::Ok)
        return below(reinterpret_cast<qintptr>(folder.release()), name, folder.finalPath());
    if (verdict == Verdict::Unopened)
        fail(QStringLiteral("Unable to open"), name);
    else if (verdict == Verdict::Elsewhere)
        lastError = QStringLiteral("%1 leads to %2").arg(filePath(name), folder.finalPath());
    else
        lastError = QStringLiteral("%1 is a link or no folder").arg(filePath(name));
    return SafeFolder();
}

SafeFolder SafeFolder::openFollowingLinks(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    // Reparse points followed, but no delete sharing: what it leads to cannot be renamed away
    // while it is judged and used.
    Verdict verdict = Verdict::Ok;
    WinHandle folder =
        WinHandle::openVerified(systemFolderPath + QLatin1Char('\\') + name, Expect::FollowedFolder,
                                folderAccess, folderSharing, &verdict);
    if (verdict == Verdict::Ok)
        return below(reinterpret_cast<qintptr>(folder.release()), name, folder.finalPath());
    if (verdict == Verdict::Unopened)
        fail(QStringLiteral("Unable to open"), name);
    else if (verdict == Verdict::Unreadable)
        fail(QStringLiteral("Unable to read the final path of"), name);
    else
        lastError = QStringLiteral("%1 is no folder").arg(filePath(name));
    return SafeFolder();
}

Qt::CaseSensitivity SafeFolder::nameCase()
{
    return Qt::CaseInsensitive;
}

bool SafeFolder::exists(const QString &path)
{
    return !path.isEmpty() && GetFileAttributesW(wide(QDir::toNativeSeparators(path)).c_str()) !=
                                  INVALID_FILE_ATTRIBUTES;
}

bool SafeFolder::isWritableFolder(const QString &path)
{
    // What the access list lets this process do, as QFileInfo tells it with NTFS checks on.
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(wide(native).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    WinHandle probe = WinHandle::open(native, FILE_ADD_FILE | FILE_DELETE_CHILD, anySharing,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    return probe.isValid();
}

QString SafeFolder::finalPath() const
{
    if (!isValid())
        return QString();
    return WinHandle::portablePath(WinHandle::pathOf(toHandle(handle)));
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
        descriptor = FolderAccess::protectedSecurity();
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

SafeFolder SafeFolder::makeNewFolder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    // ERROR_ALREADY_EXISTS is a failure here: nothing someone put there beforehand is taken
    // as made.
    if (!CreateDirectoryW(wide(systemFolderPath + QLatin1Char('\\') + name).c_str(), nullptr)) {
        fail(QStringLiteral("Unable to create"), name);
        return SafeFolder();
    }
    return folder(name);
}

SafeFolder SafeFolder::makePrivateFolder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return SafeFolder();
    PSECURITY_DESCRIPTOR descriptor = FolderAccess::privateSecurity();
    if (!descriptor) {
        fail(QStringLiteral("Unable to make a security descriptor for"), name);
        return SafeFolder();
    }
    SECURITY_ATTRIBUTES security = {};
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = descriptor;
    // ERROR_ALREADY_EXISTS is a failure here: the folder must be this call's own.
    const bool made =
        CreateDirectoryW(wide(systemFolderPath + QLatin1Char('\\') + name).c_str(), &security);
    if (!made)
        fail(QStringLiteral("Unable to create"), name);
    LocalFree(descriptor);
    return made ? folder(name) : SafeFolder();
}

bool SafeFolder::isRunningProgram(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    Verdict verdict = Verdict::Ok;
    const WinHandle entry =
        WinHandle::openVerified(systemFolderPath + QLatin1Char('\\') + name, Expect::File,
                                FILE_READ_ATTRIBUTES, anySharing, &verdict);
    if (verdict != Verdict::Ok)
        return false;
    std::vector<wchar_t> module(32768);
    const DWORD size = GetModuleFileNameW(nullptr, module.data(), DWORD(module.size()));
    if (size == 0 || size >= module.size())
        return false;
    const WinHandle image = WinHandle::open(QString::fromWCharArray(module.data(), int(size)),
                                            FILE_READ_ATTRIBUTES, anySharing, OPEN_EXISTING);
    BY_HANDLE_FILE_INFORMATION running = {};
    if (!image.isValid() || !GetFileInformationByHandle(image.value(), &running))
        return false;
    // The same file, and by the name it was started from: a second name elsewhere is not it.
    const BY_HANDLE_FILE_INFORMATION &info = entry.info();
    return info.dwVolumeSerialNumber == running.dwVolumeSerialNumber &&
           info.nFileIndexHigh == running.nFileIndexHigh &&
           info.nFileIndexLow == running.nFileIndexLow &&
           WinHandle::samePath(WinHandle::pathOf(image.value()), entry.finalPath());
}

bool SafeFolder::removeFile(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    if (!markForRemoval(name))
        return false;
    // The name goes only when the last handle of the file is closed: one another program holds
    // open (with delete sharing) stays, pending, and a file system may refuse it then. Only a
    // name that is gone counts as removed.
    if (kind(name) != Kind::Missing) {
        lastError = QStringLiteral("Unable to remove %1: it is still there (another program may "
                                   "hold it open)")
                        .arg(filePath(name));
        return false;
    }
    return true;
}

bool SafeFolder::markForRemoval(const QString &name) const
{
    Verdict verdict = Verdict::Ok;
    const WinHandle entry = WinHandle::openVerified(
        systemFolderPath + QLatin1Char('\\') + name, Expect::FileOrLink,
        DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, anySharing, &verdict);
    if (verdict == Verdict::Unopened || verdict == Verdict::Unreadable)
        return fail(QStringLiteral("Unable to remove"), name);
    if (verdict != Verdict::Ok) {
        lastError = QStringLiteral("Unable to remove %1: %2")
                        .arg(filePath(name), verdict == Verdict::WrongKind
                                                 ? QStringLiteral("it is a folder")
                                                 : QStringLiteral("it is not where it was"));
        return false;
    }
    // A link is removed as it is; its attributes are those of the link alone.
    const bool link = entry.info().dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (!link && !entry.clearReadOnly()) {
        lastError = QStringLiteral("Unable to remove %1: it is read-only").arg(filePath(name));
        return false;
    }
    if (!entry.deleteThrough())
        return fail(QStringLiteral("Unable to remove"), name);
    return true;
}

bool SafeFolder::removeFolder(const QString &name) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    Verdict verdict = Verdict::Ok;
    const WinHandle entry =
        WinHandle::openVerified(systemFolderPath + QLatin1Char('\\') + name, Expect::Folder,
                                DELETE | FILE_READ_ATTRIBUTES, anySharing, &verdict);
    if (verdict == Verdict::Unopened)
        return fail(QStringLiteral("Unable to remove"), name);
    if (verdict != Verdict::Ok) {
        lastError =
            QStringLiteral("Unable to remove %1: it is a link or no folder").arg(filePath(name));
        return false;
    }
    // Fails for a folder that is not empty.
    if (!entry.deleteThrough())
        return fail(QStringLiteral("Unable to remove"), name);
    return true;
}

bool SafeFolder::moveTo(const QString &name, const SafeFolder &target, const QString &newName) const
{
    if (!isValid() || !target.isValid() || !isPlainName(name) || !isPlainName(newName))
        return false;
    // Both folders are held without delete sharing: their paths stay what they are. Without
    // MOVEFILE_REPLACE_EXISTING nothing that stands at the new name is replaced.
    if (!MoveFileExW(wide(systemFolderPath + QLatin1Char('\\') + name).c_str(),
                     wide(target.systemFolderPath + QLatin1Char('\\') + newName).c_str(), 0))
        return fail(QStringLiteral("Unable to move"), name);
    return true;
}

bool SafeFolder::exchange(const QString &name, const QString &other, bool *unsupported) const
{
    // Windows renames one entry at a time.
    if (unsupported)
        *unsupported = true;
    lastError = QStringLiteral("Unable to swap %1 with %2: the system cannot swap two names")
                    .arg(filePath(name), filePath(other));
    return false;
}

QString SafeFolder::findHeldFile() const
{
    if (!isValid())
        return QString();
    const QStringList names = entries();
    for (const QString &name : names) {
        const Kind entry = kind(name);
        if (entry == Kind::Folder) {
            // Closed again before the caller renames anything.
            const QString held = folder(name).findHeldFile();
            if (!held.isEmpty())
                return held;
        } else if (entry == Kind::File) {
            // Whoever opened it without delete sharing keeps it, and its folders, in place.
            const WinHandle probe =
                WinHandle::open(systemFolderPath + QLatin1Char('\\') + name,
                                DELETE | FILE_READ_ATTRIBUTES, anySharing, OPEN_EXISTING);
            if (!probe.isValid() && GetLastError() == ERROR_SHARING_VIOLATION)
                return filePath(name);
        }
    }
    return QString();
}

bool SafeFolder::removeAtRestart(const QString &name) const
{
    if (!isValid() || (!name.isEmpty() && !isPlainName(name)))
        return false;
    const QString path =
        name.isEmpty() ? systemFolderPath : systemFolderPath + QLatin1Char('\\') + name;
    if (!MoveFileExW(wide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return fail(QStringLiteral("Unable to mark for removal at the next start"), name);
    return true;
}

bool SafeFolder::copyFile(QIODevice &source, const QString &name, Digest *written, Mode mode) const
{
    // Whether a file may be run is up to the folder's access list, which the file inherits.
    Q_UNUSED(mode)
    if (!isValid() || !isPlainName(name))
        return false;
    // CREATE_NEW without following a reparse point: nothing that stands there is written to.
    WinHandle file = WinHandle::open(systemFolderPath + QLatin1Char('\\') + name, GENERIC_WRITE, 0,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (!file.isValid())
        return fail(QStringLiteral("Unable to create"), name);
    bool ok = writeFrom(source, name, written, [&file](const char *data, qint64 size) {
        return file.writeAll(data, size);
    });
    if (!file.close() && ok)
        ok = fail(QStringLiteral("Unable to write"), name);
    return ok;
}

bool SafeFolder::copyFile(QIODevice &source, const QString &name, Written &written) const
{
    Digest digest;
    if (!copyFile(source, name, &digest))
        return false;
    written.digest = digest.finished();
    return true;
}

bool SafeFolder::holdsWritten(const QString &name, const Written &written) const
{
    // File system filters (virus scanners) may act on a file after the writes they confirmed:
    // it is read back.
    Digest read;
    return digest(name, &read) && read == written.digest;
}

bool SafeFolder::digest(const QString &name, Digest *digest) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    Verdict verdict = Verdict::Ok;
    const WinHandle file =
        WinHandle::openVerified(systemFolderPath + QLatin1Char('\\') + name, Expect::File,
                                GENERIC_READ, FILE_SHARE_READ, &verdict);
    if (verdict == Verdict::Unopened || verdict == Verdict::Unreadable)
        return fail(QStringLiteral("Unable to open"), name);
    return verdict == Verdict::Ok &&
           readThrough(name, readerOf(file), [digest](const char *data, qint64 size) {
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
    Verdict verdict = Verdict::Ok;
    const WinHandle file =
        WinHandle::openVerified(systemFolderPath + QLatin1Char('\\') + name, Expect::File,
                                GENERIC_READ, FILE_SHARE_READ, &verdict);
    if (verdict == Verdict::Unopened) {
        const DWORD error = GetLastError();
        fail(QStringLiteral("Unable to open"), name);
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                              : ReadResult::Failed;
    }
    if (verdict == Verdict::WrongKind || verdict == Verdict::Elsewhere)
        return ReadResult::NotAFile;
    LARGE_INTEGER size = {};
    if (verdict != Verdict::Ok || !GetFileSizeEx(file.value(), &size)) {
        fail(QStringLiteral("Unable to read"), name);
        return ReadResult::Failed;
    }
    if (size.QuadPart > limit)
        return ReadResult::TooLarge;
    return readInto(name, readerOf(file), limit, content);
}

bool SafeFolder::replaceFile(const QString &name, const QByteArray &content, Owner owner) const
{
    return replaceFile(
        name,
        [&content](const PieceWriter &write) { return write(content.constData(), content.size()); },
        owner);
}

bool SafeFolder::replaceFile(const QString &name, const Producer &produce, Owner owner) const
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
        WinHandle file =
            WinHandle::open(temporaryPath, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (!file.isValid())
            return fail(QStringLiteral("Unable to create"), temporary);
        // The producer may do more between its writes: the error of the write that failed is
        // kept.
        DWORD writeError = ERROR_SUCCESS;
        bool writeFailed = false;
        const PieceWriter write = [&](const char *data, qint64 size) {
            if (!writeFailed && !file.writeAll(data, size)) {
                writeFailed = true;
                writeError = GetLastError();
            }
            return !writeFailed;
        };
        const bool produced = produce(write);
        // A full disk may only show when the data reaches it.
        const bool written = produced && !writeFailed && FlushFileBuffers(file.value());
        DWORD error = writeFailed ? writeError : GetLastError();
        // Closed either way: a file still open without delete sharing could not be removed.
        const bool closed = file.close();
        if (written && !closed)
            error = GetLastError();
        if (!written || !closed) {
            SetLastError(error);
            if (produced || writeFailed)
                fail(QStringLiteral("Unable to write"), temporary);
            else
                lastError = QStringLiteral("Unable to write %1: its content could not be made")
                                .arg(filePath(temporary));
            const QString error = lastError;
            removeFile(temporary);
            lastError = error;
            return false;
        }
    }
    // The old file is replaced only when it is a file (never through a link) that can go.
    if (kind(name) != Kind::Missing) {
        Verdict verdict = Verdict::Ok;
        const WinHandle old = WinHandle::openVerified(target, Expect::File,
                                                      FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                      anySharing, &verdict);
        if (verdict != Verdict::Ok || !old.clearReadOnly()) {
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
    Verdict verdict = Verdict::Ok;
    const WinHandle folder =
        WinHandle::openVerified(systemFolderPath, Expect::Folder,
                                WRITE_DAC | WRITE_OWNER | READ_CONTROL, folderSharing, &verdict);
    if (verdict == Verdict::Unopened || verdict == Verdict::Unreadable)
        return fail(QStringLiteral("Unable to take over"), QString());
    if (verdict != Verdict::Ok) {
        lastError =
            QStringLiteral("Unable to take over %1: it is not where it was").arg(folderPath);
        return false;
    }
    bool described = false;
    if (!FolderAccess::setProtected(folder.value(), &described))
        return fail(described ? QStringLiteral("Unable to take over")
                              : QStringLiteral("Unable to make a security descriptor for"),
                    QString());
    return true;
}

QString SafeFolder::linkTarget(const QString &name) const
{
    // Junctions and symbolic links are refused wherever they stand: what they hold is not read.
    Q_UNUSED(name)
    return QString();
}

QString SafeFolder::machineRefusal(const QString &name, bool sharedEntries) const
{
    // Users may add their own entries to the machine's shared folders (ProgramData): the access
    // list judged is the folder's, which keeps them from anyone else's.
    Q_UNUSED(sharedEntries)
    if (!isValid())
        return QStringLiteral("it cannot be opened");
    if (!name.isEmpty()) {
        switch (kind(name)) {
        case Kind::Missing:
            return QString();
        case Kind::Link:
            return QStringLiteral("it is a link");
        case Kind::Folder:
            return folder(name).machineRefusal(QString(), sharedEntries);
        default:
            break;
        }
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetNamedSecurityInfoW(wide(systemFolderPath + QLatin1Char('\\') + name).c_str(),
                                  SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
            return WinText::lastErrorText();
        std::vector<BYTE> user = FolderAccess::trustedProcessUser();
        const bool safe =
            FolderAccess::isProtected(descriptor, user.empty() ? nullptr : user.data());
        LocalFree(descriptor);
        return safe ? QString() : QStringLiteral("others may change it");
    }
    return isProtected() ? QString() : QStringLiteral("others may change it");
}

qint64 SafeFolder::ownerId() const
{
    return -1;
}

qint64 SafeFolder::processUserId()
{
    return -1;
}

bool SafeFolder::processIsAdministrator()
{
    std::vector<BYTE> administrators = FolderAccess::wellKnownSid(WinBuiltinAdministratorsSid);
    BOOL member = FALSE;
    return !administrators.empty() &&
           CheckTokenMembership(nullptr, administrators.data(), &member) && member;
}

void SafeFolder::setOwnerPolicy(OwnerPolicy policy)
{
    FolderAccess::trustSingleOwner(policy == OwnerPolicy::SingleOwner);
}

SafeFolder::OwnerPolicy SafeFolder::systemOwnerPolicy()
{
    return FolderAccess::underWine() ? OwnerPolicy::SingleOwner : OwnerPolicy::Strict;
}

QString SafeFolder::processUserName()
{
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) && size > 0 ? QString::fromWCharArray(name, int(size) - 1)
                                                 : QString();
}

bool SafeFolder::copyRunningProgram(const QString &name) const
{
    std::vector<wchar_t> module(32768);
    const DWORD size = GetModuleFileNameW(nullptr, module.data(), DWORD(module.size()));
    QFile source(QString::fromWCharArray(module.data(), int(size)));
    if (size == 0 || size >= module.size() || !source.open(QIODevice::ReadOnly)) {
        lastError = QStringLiteral("Unable to read the running program");
        return false;
    }
    return copyFile(source, name, nullptr, Mode::Executable);
}

qint64 SafeFolder::runningProgramSize()
{
    std::vector<wchar_t> module(32768);
    const DWORD size = GetModuleFileNameW(nullptr, module.data(), DWORD(module.size()));
    if (size == 0 || size >= module.size())
        return 0;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(module.data(), GetFileExInfoStandard, &data))
        return 0;
    return (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool SafeFolder::startProgram(const QString &name, const QStringList &arguments, bool wait,
                              int *exitCode) const
{
    if (!isValid() || !isPlainName(name))
        return false;
    // The folders held open without delete sharing keep this path what it was when judged.
    const QString folder = QDir::toNativeSeparators(finalPath());
    const QString program = folder + QLatin1Char('\\') + name;
    std::wstring line = wide(ProgramStart::windowsCommandLine(QStringList(program) + arguments));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // No handles inherited, and a current folder of its own.
    if (folder.isEmpty() ||
        !CreateProcessW(wide(program).c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        wide(folder).c_str(), &startup, &process))
        return fail(QStringLiteral("Unable to start"), name);
    CloseHandle(process.hThread);
    if (wait) {
        // This process must not hold a folder the program removes as its current folder.
        SetCurrentDirectoryW(wide(folder).c_str());
        DWORD code = 1;
        if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process.hProcess, &code))
            code = 1;
        if (exitCode)
            *exitCode = int(code);
    }
    CloseHandle(process.hProcess);
    return true;
}

bool SafeFolder::markInUse() const
{
    // A running program's file cannot be removed: its folder stays while it runs.
    return isValid();
}

bool SafeFolder::isInUse() const
{
    return false;
}

SafeFolder SafeFolder::openTemporary(const QString &machineFolderName, QString *reason)
{
    // Never the user's %TEMP%: the system's own temporary folder, which only the system and
    // administrators may change, where Windows has one...
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        SafeFolder system =
            open(QString::fromWCharArray(windows, int(length)) + QStringLiteral("\\SystemTemp"));
        if (system.isValid() && system.isProtected())
            return system;
    }
    // ... else a folder of the installer's own in the machine-wide application-data folder.
    wchar_t data[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data))) {
        if (reason)
            *reason = QStringLiteral("the machine-wide application-data folder is unknown");
        return SafeFolder();
    }
    const SafeFolder programData = open(QString::fromWCharArray(data));
    SafeFolder own = programData.kind(machineFolderName) == Kind::Missing
                         ? programData.makeFolder(machineFolderName, Access::Protected)
                         : programData.folder(machineFolderName);
    if (!own.isValid() || !own.isProtected()) {
        if (reason)
            *reason = QStringLiteral("%1 cannot be used: %2")
                          .arg(programData.filePath(machineFolderName),
                               own.isValid() ? QStringLiteral("others may change it")
                                             : programData.errorString());
        return SafeFolder();
    }
    return own;
}
