#include "connections/sshhop.h"

#include <QRegularExpression>

bool SshHop::parse(const QString &text, SshHop *hop)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:([^@\\s]+)@)?([^@:\\s,]+)(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    const unsigned int port = match.captured(3).toUInt();
    if (!match.captured(3).isEmpty() && (port < 1 || port > 65535))
        return false;
    hop->user = match.captured(1);
    hop->host = match.captured(2);
    hop->port = port;
    return true;
}
