#include "system/runlock.h"

#include "system/windows/wintext.h"

#include <windows.h>

#include <sddl.h>

// The mutex is the machine's own: no folder is needed.
RunLock::RunLock(SafeFolder scope, const QString &name)
    : scope(std::move(scope))
    , lockName(name)
{}

RunLock::~RunLock()
{
    release();
}

bool RunLock::tryAcquire(QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    if (isHeld())
        return true;

    // Only SYSTEM and Administrators may open it, so a standard user cannot take it and hold
    // it. Such a user may still create the name first: that keeps runs waiting (or quiet runs
    // refused), it never lets two runs go at once or sends a run anywhere else.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr)) {
        *error = QStringLiteral("Cannot make the access list of the run lock: %1")
                     .arg(WinText::lastErrorText());
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE; // runtime installers and Photoshop must not keep it
    // Held while this handle is the only one: whoever made the name holds it, whichever
    // thread that was, and closing the handle frees it.
    HANDLE mutex = CreateMutexW(&attributes, FALSE, lockName.toStdWString().c_str());
    const DWORD code = GetLastError();
    LocalFree(descriptor);
    if (!mutex) {
        if (code == ERROR_ACCESS_DENIED)
            return false; // made by someone we may not open it for: as held
        *error = QStringLiteral("Cannot make the run lock: %1").arg(WinText::errorText(code));
        return false;
    }
    if (code == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    handle = reinterpret_cast<qintptr>(mutex);
    return true;
}

bool RunLock::isHeld() const
{
    return handle != -1;
}

void RunLock::release()
{
    if (handle == -1)
        return;
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    handle = -1;
}
