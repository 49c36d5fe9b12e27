#pragma once

#include <QString>

// What a filter box may hand on as a filter: the text a user typed or
// pasted, checked before it becomes part of a command line. A NUL cannot be
// passed to journalctl at all, and a control character (a line feed from a
// pasted second line, an escape) matches no line as the user sees it: such
// a filter is refused, with a sentence that names the character. A box
// full to its maximum length has cut what was pasted into it: that is told.
//
//     const FilterText checked(box->text(), box->maxLength(), FilterText::Kind::Pattern);
//     showNotice(checked.notice());
//     if (checked.refused())
//         return;
class FilterText
{
public:
    enum class Kind {
        Pattern, // one text as it is: the message filter
        Words, // blank-separated words, blanks of every kind separate
    };

    FilterText(const QString &text, int maxLength, Kind kind);

    // The filter must not be applied.
    bool refused() const { return isRefused; }
    // What to tell the user; empty when all is well.
    QString notice() const { return sentence; }

private:
    bool isRefused = false;
    QString sentence;
};
