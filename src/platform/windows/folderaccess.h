#pragma once

#include <vector>

#include <windows.h>

// Who may change a folder, judged from its security descriptor, and the descriptor of a folder
// that only the system and administrators may change.
class FolderAccess
{
public:
    // SYSTEM and Administrators: full control; Users: read and execute; nothing inherited from
    // above, everything passed on below.
    static const wchar_t *protectedDescriptor();

    // Whether the object is owned by the system, Administrators or TrustedInstaller (or by
    // trustedUser, when given), and no one else may change it. No access list at all lets
    // everyone do everything.
    static bool isProtected(PSECURITY_DESCRIPTOR descriptor, PSID trustedUser = nullptr);

    // The process's user, when it is to be trusted as an owner: under Wine, which keeps no
    // access lists of its own, reports every file as owned by its Unix user and has no other
    // user to protect against. Empty on Windows, where an elevated installer's own user also
    // runs unelevated programs.
    static std::vector<BYTE> trustedProcessUser();
    // The user of the process's token, whatever runs it; empty when it cannot be read.
    static std::vector<BYTE> processUser();
    // Whether the SID is one of the machine's own owners: the system, Administrators or
    // TrustedInstaller.
    static bool isMachineOwner(PSID sid);
};
