#pragma once

#include <QString>

// Turns the toolkit's failure to open a display into one plain line on
// standard error and exit status 1. Qt reports that failure as a fatal
// message that advises reinstalling the program, and then aborts. While a
// guard lives it catches fatal messages and holds back every other message,
// so that only the one line shows; once the guard ends without a fatal
// message the held messages go to the handler that was installed before.
//
// Make the guard just before the application object and end it right after.
class DisplayGuard
{
public:
    DisplayGuard();
    ~DisplayGuard();

    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;

    // The line printed when no display could be opened: why a graphical
    // session is missing, from the environment or, when a display was named,
    // from the platform's own first message (`platformReason`).
    static QString failureLine(const QString &platformReason);
};
