#include "system/windows/winhandle.h"

#include "system/windows/wintext.h"

#include <QDir>

#include <string>
#include <utility>
#include <vector>

namespace {

using WinText::wide;

// WriteFile counts in DWORDs: a larger buffer goes in pieces.
constexpr DWORD writePiece = 256 * 1024;

// Deletes with POSIX semantics (Windows 10 1709 and later): the name goes at once, even while a
// scanner or an indexer holds the file open with delete sharing, so that a reinstall can make the
// same name again and the folder can be removed. MinGW's headers show these only to programs
// built for newer Windows versions than this one.
constexpr auto fileDispositionInfoEx = FILE_INFO_BY_HANDLE_CLASS(21);
constexpr DWORD dispositionDelete = 0x1;          // FILE_DISPOSITION_FLAG_DELETE
constexpr DWORD dispositionPosixSemantics = 0x2;  // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
constexpr DWORD dispositionIgnoreReadOnly = 0x10; // ..._IGNORE_READONLY_ATTRIBUTE
struct DispositionInfoEx
{
    DWORD flags;
};

} // namespace

WinHandle::~WinHandle()
{
    close();
}

WinHandle::WinHandle(WinHandle &&other) noexcept
    : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE))
    , attributes(other.attributes)
    , systemPath(std::move(other.systemPath))
{}

WinHandle &WinHandle::operator=(WinHandle &&other) noexcept
{
    if (this != &other) {
        close();
        handle = std::exchange(other.handle, INVALID_HANDLE_VALUE);
        attributes = other.attributes;
        systemPath = std::move(other.systemPath);
    }
    return *this;
}

WinHandle WinHandle::open(const QString &path, DWORD access, DWORD share, DWORD disposition,
                          DWORD flags, SECURITY_ATTRIBUTES *security)
{
    return WinHandle(CreateFileW(wide(path).c_str(), access, share, security, disposition,
                                 flags | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr));
}

WinHandle WinHandle::openVerified(const QString &path, Expect expect, DWORD access, DWORD share,
                                  Verdict *verdict)
{
    const bool follow = expect == Expect::FollowedFolder;
    WinHandle entry(CreateFileW(
        wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : DWORD(FILE_FLAG_OPEN_REPARSE_POINT)), nullptr));
    // Closing the refused handle keeps the error that refused it.
    const auto refuse = [&entry, verdict](Verdict why) {
        const DWORD error = GetLastError();
        entry.close();
        SetLastError(error);
        *verdict = why;
        WinHandle refused;
        refused.systemPath = entry.systemPath;
        return refused;
    };
    if (!entry.isValid())
        return refuse(Verdict::Unopened);
    if (!GetFileInformationByHandle(entry.handle, &entry.attributes))
        return refuse(Verdict::Unreadable);
    const DWORD attributes = entry.attributes.dwFileAttributes;
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    bool wanted = false;
    switch (expect) {
    case Expect::Folder:
        wanted = folder && !link;
        break;
    case Expect::File:
        wanted = !folder && !link && GetFileType(entry.handle) == FILE_TYPE_DISK;
        break;
    case Expect::FileOrLink:
        wanted = link || !folder;
        break;
    case Expect::FollowedFolder:
        wanted = folder;
        break;
    }
    if (!wanted)
        return refuse(Verdict::WrongKind);
    entry.systemPath = pathOf(entry.handle);
    if (follow) {
        if (entry.systemPath.isEmpty())
            return refuse(Verdict::Unreadable);
    } else if (!link || expect != Expect::FileOrLink) {
        // The handle is what the walk expected, not something that a link put in its place.
        if (!samePath(entry.systemPath, path))
            return refuse(Verdict::Elsewhere);
    }
    *verdict = Verdict::Ok;
    return entry;
}

HANDLE WinHandle::release()
{
    return std::exchange(handle, INVALID_HANDLE_VALUE);
}

bool WinHandle::close()
{
    return !isValid() || CloseHandle(release()) != 0;
}

QString WinHandle::pathOf(HANDLE handle)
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

QString WinHandle::portablePath(const QString &systemPath)
{
    static const QString unc = QStringLiteral("\\\\?\\UNC\\");
    static const QString local = QStringLiteral("\\\\?\\");
    if (systemPath.startsWith(unc, Qt::CaseInsensitive))
        return QDir::fromNativeSeparators(QStringLiteral("\\\\") + systemPath.mid(unc.size()));
    if (systemPath.startsWith(local))
        return QDir::fromNativeSeparators(systemPath.mid(local.size()));
    return QString();
}

bool WinHandle::samePath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool WinHandle::writeAll(const char *data, qint64 size) const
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

qint64 WinHandle::readFully(char *data, qint64 size) const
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

bool WinHandle::clearReadOnly() const
{
    if (!(attributes.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return true;
    // The attribute belongs to the file, not to the name: every other name would lose it too.
    if (attributes.nNumberOfLinks != 1)
        return false;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) != 0;
}

bool WinHandle::deleteThrough() const
{
    DispositionInfoEx posix = {dispositionDelete | dispositionPosixSemantics |
                               dispositionIgnoreReadOnly};
    if (SetFileInformationByHandle(handle, fileDispositionInfoEx, &posix, sizeof(posix)))
        return true;
    // Older systems do not know the call or a flag, file systems such as FAT have no POSIX
    // deletes: the name then stays, pending, until every handle of the file is closed.
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_FUNCTION)
        return false;
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof(disposition)) != 0;
}
