/*
 * Reads a jump host from its written form or from an ssh command, and writes it back as text;
 * input that does not match leaves the caller's hop untouched.
 */
#include "connections/sshhop.h"

#include <QRegularExpression>

bool SshHop::parse(const QString &text, SshHop *hop)
{
    // "ann@gate:2222" gives ann, gate and 2222. The host admits no colon or comma, so "::1" and
    // "a,b" fail.
    static const QRegularExpression form(
        QStringLiteral("^(?:([^@\\s]+)@)?([^@:\\s,]+)(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    const unsigned int port = match.captured(3).toUInt();
    // A missing port passes as 0, while a written 0 or 70000 is refused.
    if (!match.captured(3).isEmpty() && (port < 1 || port > 65535))
        return false;
    hop->user = match.captured(1);
    hop->host = match.captured(2);
    hop->port = port;
    return true;
}

bool SshHop::fromProxyCommand(const QString &command, SshHop *hop, bool *chained)
{
    static const QRegularExpression form(QStringLiteral(
        "^ssh (?:-l (\\S+) )?(?:-p (\\d+) )?(?:-J (\\S+) )?-W '\\[%h\\]:%p' (\\S+)$"));
    const QRegularExpressionMatch match = form.match(command);
    if (!match.hasMatch())
        return false;
    *chained = !match.captured(3).isEmpty();
    hop->user = match.captured(1);
    hop->port = match.captured(2).toUInt();
    hop->host = match.captured(4);
    return true;
}

QString SshHop::text() const
{
    return (user.isEmpty() ? QString() : user + QLatin1Char('@')) + host
        + (port == 0 ? QString() : QStringLiteral(":%1").arg(port));
}
