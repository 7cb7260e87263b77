#include "system/logfile.h"

#include "system/windows/folderaccess.h"

#include <string>
#include <vector>

#include <windows.h>

#include <aclapi.h>

// Windows: opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link in the log's place is opened
// itself, never what it points to, and then refused as a reparse point; the handle is judged,
// never the path.

namespace {

HANDLE toHandle(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

QString systemError(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("error %1").arg(code);
    if (text)
        LocalFree(text);
    return message;
}

// The process's user, SYSTEM or Administrators. Wine keeps no owners of its own: for a file of
// the Unix user running it, created by the process or not, it reports the token's user
// (S-1-5-21-0-0-0-1000), and for any other Unix owner the anonymous logon (S-1-5-7), so the
// same rule holds there.
bool isTrustedOwner(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool trusted = owner && (IsWellKnownSid(owner, WinLocalSystemSid) ||
                             IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    if (owner && !trusted) {
        std::vector<BYTE> user = FolderAccess::processUser();
        trusted = !user.empty() && EqualSid(owner, user.data());
    }
    LocalFree(descriptor);
    return trusted;
}

QString judge(HANDLE file)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return QStringLiteral("it is not a regular file");
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return systemError(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return QStringLiteral("it is a link");
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return QStringLiteral("it is a folder");
    if (info.nNumberOfLinks != 1)
        return QStringLiteral("the file has %1 names").arg(info.nNumberOfLinks);
    if (!isTrustedOwner(file))
        return QStringLiteral("the file belongs to another user");
    return QString();
}

} // namespace

LogFile::~LogFile()
{
    close();
}

bool LogFile::isOpen() const
{
    return handle != -1;
}

void LogFile::close()
{
    if (handle != -1)
        CloseHandle(toHandle(handle));
    handle = -1;
}

bool LogFile::open(const QString &path, QString *error)
{
    close();
    const std::wstring name = path.toStdWString();
    const HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA | READ_CONTROL | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        // A folder cannot be opened for data; say so rather than "access denied".
        *error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? QStringLiteral("it is a folder")
                     : systemError(code);
        return false;
    }
    const QString refusal = judge(file);
    if (!refusal.isEmpty()) {
        CloseHandle(file);
        *error = refusal;
        return false;
    }
    handle = reinterpret_cast<qintptr>(file);
    return true;
}

bool LogFile::append(const QByteArray &bytes, QString *error)
{
    if (handle == -1) {
        if (error)
            *error = QStringLiteral("the file is not open");
        return false;
    }
    const char *data = bytes.constData();
    qint64 size = bytes.size();
    // One write does it; a short one (a nearly full disk) goes on from where it stopped.
    while (size > 0) {
        DWORD written = 0;
        const bool ok = WriteFile(toHandle(handle), data, DWORD(size), &written, nullptr) != 0;
        const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok || written == 0) {
            if (error)
                *error = ok ? QStringLiteral("nothing was written") : systemError(code);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}
