#include "run/errorcapture.h"

#include "run/lineassembler.h"

#include <QRegularExpression>

ErrorCapture::ErrorCapture(int limit)
    : limit(limit)
{ }

void ErrorCapture::add(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    const qsizetype room = limit - kept.size();
    if (size > room) {
        dropped = true;
        size = room;
    }
    if (size > 0)
        kept.append(data, int(size));
}

void ErrorCapture::clear()
{
    kept.clear();
    dropped = false;
}

QString ErrorCapture::text() const
{
    // journalctl ends its hint on the journal's groups with advice for
    // whoever typed the command, which nobody can follow in a window; the
    // hint itself stays. It writes the advice on a line of its own or
    // broken over two lines.
    static const QRegularExpression passQuiet(
        QStringLiteral("\\s*Pass -q to\\s+turn off this notice\\."));
    QString decoded = LineAssembler::decode(kept);
    decoded.remove(passQuiet);
    while (decoded.endsWith(QLatin1Char('\n')) || decoded.endsWith(QLatin1Char('\r')))
        decoded.chop(1);
    return decoded;
}
