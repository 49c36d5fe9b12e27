#pragma once

#include <QString>

// Texts that may be secrets (a password, a pass phrase) in the form libssh
// takes them: NUL-terminated UTF-8 in a buffer of their own, copied without
// leaving a second copy on the heap, and wiped before they are freed.
class SecretText
{
public:
    // A malloc'd NUL-terminated UTF-8 copy of `text`, ending at its first
    // U+0000; the caller wipes and frees it.
    static char *copy(const QString &text);

    // Overwrites `text` up to its terminating NUL with zeros in a way the
    // compiler may not drop as a dead store.
    static void wipe(char *text);
};
