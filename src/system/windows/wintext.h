#pragma once

#include <QString>

#include <string>

#include <windows.h>

// Text across the Win32 boundary: wide strings for the API, the system's words for an error.
namespace WinText {

std::wstring wide(const QString &text);
// The system's text for an error code, as the log gives it.
QString errorText(DWORD code);
// The same for the calling thread's last error.
QString lastErrorText();

} // namespace WinText
