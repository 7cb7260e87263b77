#include "system/windows/wintext.h"

namespace WinText {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

QString errorText(DWORD code)
{
    return qt_error_string(int(code));
}

QString lastErrorText()
{
    return errorText(GetLastError());
}

} // namespace WinText
