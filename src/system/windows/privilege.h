#pragma once

#include <windows.h>

// Enables a privilege of the process for the lifetime of the object, as far as the token has it,
// and restores the token's earlier state afterwards.
class Privilege
{
public:
    explicit Privilege(const wchar_t *name);
    ~Privilege();
    Privilege(const Privilege &) = delete;
    Privilege &operator=(const Privilege &) = delete;

private:
    HANDLE token = nullptr;
    TOKEN_PRIVILEGES previous = {};
    bool adjusted = false;
};
