#pragma once

#include <QString>

// A saved connection's name where room is short (a menu entry, a list row):
// a name comes from a file and may be of any length, and laying out or
// eliding a very long text costs the window time that grows with it.
class ShortName
{
public:
    ShortName() = delete;

    // Characters shown of a longer name; "…" marks the cut.
    static constexpr int maximumLength = 60;

    // The beginning of the NUL-terminated UTF-8 `name`, decoded.
    static QString fromUtf8(const char *name);
    // The same as a menu entry's text: an "&" shows as itself instead of
    // marking the entry's shortcut key.
    static QString forMenu(const char *name);
};
