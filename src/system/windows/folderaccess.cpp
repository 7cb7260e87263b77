/*
 * Builds, applies and judges Windows security descriptors for folders: the Protected and private
 * descriptors made from SDDL text, applying the Protected one with Administrators as owner, and
 * testing whether a descriptor lets only machine owners, and optionally one trusted user, change
 * an object. The process's user is trusted only after trustSingleOwner(true), which is set for a
 * run under Wine, where every file reports a single user as its owner. Otherwise only the system,
 * Administrators and TrustedInstaller count.
 */
#include "system/windows/folderaccess.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

bool isTrustedSid(PSID sid, PSID trustedUser)
{
    // A null trustedUser leaves only machine owners trusted.
    return FolderAccess::isMachineOwner(sid) || (trustedUser && EqualSid(sid, trustedUser));
}

// Chosen once by the program's entry (or a test's), before any folder is judged.
bool singleOwner = false;

} // namespace

bool FolderAccess::underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version, while the ntdll of Windows itself does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void FolderAccess::trustSingleOwner(bool trusted)
{
    singleOwner = trusted;
}

const wchar_t *FolderAccess::protectedDescriptor()
{
    return L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
}

PSECURITY_DESCRIPTOR FolderAccess::protectedSecurity()
{
    // The system allocates the descriptor, and it must be freed with LocalFree. On failure this
    // returns nullptr with GetLastError set.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            protectedDescriptor(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

PSECURITY_DESCRIPTOR FolderAccess::privateSecurity()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

bool FolderAccess::setProtected(HANDLE object, bool *described)
{
    *described = false;
    const PSECURITY_DESCRIPTOR descriptor = protectedSecurity();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    std::vector<BYTE> administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    if (!descriptor || !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
        administrators.empty()) {
        // Saved before LocalFree, which may change the last error.
        const DWORD error = GetLastError();
        if (descriptor)
            LocalFree(descriptor);
        SetLastError(error);
        return false;
    }
    *described = true;
    // PROTECTED_DACL_SECURITY_INFORMATION keeps the parent's inheritable entries from being added
    // to the object.
    const DWORD result = SetSecurityInfo(object, SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                             PROTECTED_DACL_SECURITY_INFORMATION,
                                         administrators.data(), nullptr, dacl, nullptr);
    LocalFree(descriptor);
    // SetSecurityInfo returns its error instead of setting it, so the result is stored for callers
    // that read GetLastError.
    SetLastError(result);
    return result == ERROR_SUCCESS;
}

bool FolderAccess::isProtected(PSECURITY_DESCRIPTOR descriptor, PSID trustedUser)
{
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    BOOL present = FALSE;
    BOOL daclDefaulted = FALSE;
    PACL dacl = nullptr;
    // A missing DACL, whether not present or null, would grant everyone access, so it counts as
    // not protected.
    if (!descriptor || !GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || !owner ||
        !isTrustedSid(owner, trustedUser) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted) || !present ||
        !dacl)
        return false;

    // Generic rights are included because an inheritable entry can hold them unmapped.
    constexpr DWORD changeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                   FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                   WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            return false;
        const auto *header = static_cast<const ACE_HEADER *>(ace);
        // Denied entries only take rights away, so they cannot make an object changeable.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        // Callback and object entries are not understood here, so they are not trusted.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        PSID sid = &allowed->SidStart;
        // CREATOR OWNER stands for whoever makes a file inside, who needs write access first.
        if ((allowed->Mask & changeRights) && !isTrustedSid(sid, trustedUser) &&
            !IsWellKnownSid(sid, WinCreatorOwnerSid))
            return false;
    }
    return true;
}

bool FolderAccess::isMachineOwner(PSID sid)
{
    if (!sid)
        return false;
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
        return true;
    // TrustedInstaller owns what Windows itself installs.
    PSID trustedInstaller = nullptr;
    // A SID that cannot be built counts as no match.
    if (!ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                &trustedInstaller))
        return false;
    const bool same = EqualSid(sid, trustedInstaller) != 0;
    LocalFree(trustedInstaller);
    return same;
}

std::vector<BYTE> FolderAccess::wellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
        return std::vector<BYTE>();
    // Trimmed to the length CreateWellKnownSid reports; a failure gives an empty vector.
    sid.resize(size);
    return sid;
}

std::vector<BYTE> FolderAccess::trustedProcessUser()
{
    // Empty unless single-owner trust is on, so isTrustedSid() then trusts machine owners only.
    return singleOwner ? processUser() : std::vector<BYTE>();
}

std::vector<BYTE> FolderAccess::processUser()
{
    std::vector<BYTE> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sid;
    DWORD size = 0;
    // This first call only learns the needed size; with no buffer it fails as expected.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
        // The SID points into buffer, which is freed on return, so its bytes are copied out. Any
        // failure leaves the result empty.
        sid.assign(static_cast<BYTE *>(user), static_cast<BYTE *>(user) + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}
