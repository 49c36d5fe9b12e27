#include "desktop/shortname.h"

#include <cstring>

QString ShortName::fromUtf8(const char *name)
{
    // No character takes more than four bytes: what lies beyond that many
    // never shows, and is not decoded.
    const size_t wanted = size_t(maximumLength) * 4 + 4;
    const size_t length = strnlen(name, wanted + 1);
    QString text = QString::fromUtf8(name, int(qMin(length, wanted)));
    if (length <= wanted && text.size() <= maximumLength)
        return text;
    int cut = maximumLength;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text + QChar(0x2026);
}

QString ShortName::forMenu(const char *name)
{
    QString text = fromUtf8(name);
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}
