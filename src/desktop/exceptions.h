#pragma once

class QString;

// Modal warning boxes without a parent window; both return once the user has
// closed the box. The text is shown as it is, never read as rich text.
class Exceptions
{
public:
    Exceptions() = delete;

    // A warning with a single OK button.
    static void warning(const QString &text);
    // A warning asking Yes or No; true only for Yes (No, Escape and the
    // window's close button all decline).
    static bool userAcceptsWarning(const QString &text);
};
