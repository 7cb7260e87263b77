/*
 * Enables the named privilege on the process token when constructed, and on destruction hands the
 * recorded earlier state back to the token and closes it.
 */
#include "system/windows/privilege.h"

Privilege::Privilege(const wchar_t *name)
{
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid))
        return;
    // The privilege's earlier state lands in previous, which the destructor passes back.
    DWORD size = sizeof(previous);
    adjusted =
        AdjustTokenPrivileges(token, FALSE, &wanted, sizeof(previous), &previous, &size) != 0;
}

Privilege::~Privilege()
{
    // Restored only when the adjustment call succeeded; an early return leaves adjusted false.
    if (adjusted)
        AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr);
    if (token)
        CloseHandle(token);
}
