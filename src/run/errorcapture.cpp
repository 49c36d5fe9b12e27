#include "run/errorcapture.h"

#include "run/lineassembler.h"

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
    QString decoded = LineAssembler::decode(kept);
    while (decoded.endsWith(QLatin1Char('\n')) || decoded.endsWith(QLatin1Char('\r')))
        decoded.chop(1);
    return decoded;
}
