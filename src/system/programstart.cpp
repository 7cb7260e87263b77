/*
 * Builds one Windows command line from a list of arguments, quoting only those that need it, then
 * joins them with spaces.
 */
#include "system/programstart.h"

#include <QRegularExpression>

QString ProgramStart::windowsCommandLine(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments) {
        // An empty argument must be quoted or it would vanish; one without space, tab or quote
        // passes unchanged.
        if (!argument.isEmpty() &&
            !argument.contains(QRegularExpression(QStringLiteral("[ \t\"]")))) {
            quoted.append(argument);
            continue;
        }
        // Backslashes count only before a quote: doubled there, and before the closing quote.
        QString text = QStringLiteral("\"");
        int backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            if (c == QLatin1Char('"')) {
                // Example: a\"b becomes "a\\\"b": one pending backslash doubles to two, plus one
                // escaping the quote.
                text += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            } else {
                text += QString(backslashes, QLatin1Char('\\'));
            }
            backslashes = 0;
            text += c;
        }
        text += QString(backslashes * 2, QLatin1Char('\\'));
        text += QLatin1Char('"');
        quoted.append(text);
    }
    return quoted.join(QLatin1Char(' '));
}
