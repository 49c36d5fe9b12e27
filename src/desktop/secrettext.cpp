#include "desktop/secrettext.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

char *SecretText::copy(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    const size_t size = size_t(utf8.size()) + 1;
    auto *buffer = static_cast<char *>(malloc(size));
    if (!buffer)
        qFatal("Out of memory");
    // strncpy stops at an encoded U+0000 and pads the rest with NULs, so the
    // result always ends at the first NUL of the text.
    strncpy(buffer, utf8.constData(), size);
    // Leave no second copy of it on the heap.
    if (!utf8.isEmpty()) {
        volatile char *byte = utf8.data();
        for (int i = 0; i < utf8.size(); ++i)
            byte[i] = 0;
    }
    return buffer;
}

void SecretText::wipe(char *text)
{
    volatile char *byte = text;
    while (*byte)
        *byte++ = 0;
}
