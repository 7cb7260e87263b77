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
    // That descriptor, to be freed with LocalFree; null when it cannot be made.
    static PSECURITY_DESCRIPTOR protectedSecurity();
    // SYSTEM and Administrators only, for a folder nobody else may even read; to be freed with
    // LocalFree, null when it cannot be made.
    static PSECURITY_DESCRIPTOR privateSecurity();
    // Gives the object opened with WRITE_DAC and WRITE_OWNER to Administrators with that
    // descriptor's access list. False with the system's last error; described tells whether the
    // descriptor could be made, so that the failure was the object's.
    static bool setProtected(HANDLE object, bool *described);

    // Whether the object is owned by the system, Administrators or TrustedInstaller (or by
    // trustedUser, when given), and no one else may change it. No access list at all lets
    // everyone do everything.
    static bool isProtected(PSECURITY_DESCRIPTOR descriptor, PSID trustedUser = nullptr);

    // The process's user, when it is to be trusted as an owner (trustSingleOwner): under Wine,
    // which keeps no access lists of its own, reports every file as owned by its Unix user and
    // has no other user to protect against. Empty on Windows, where an elevated installer's own
    // user also runs unelevated programs.
    static std::vector<BYTE> trustedProcessUser();
    // Whether the process's user stands for the machine's owners; off unless chosen.
    static void trustSingleOwner(bool trusted);
    // Whether this Windows program runs under Wine.
    static bool underWine();
    // The user of the process's token, whatever runs it; empty when it cannot be read.
    static std::vector<BYTE> processUser();
    // Whether the SID is one of the machine's own owners: the system, Administrators or
    // TrustedInstaller.
    static bool isMachineOwner(PSID sid);
    // The SID of a well-known group or account of this machine; empty when it cannot be made.
    static std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type);
};
