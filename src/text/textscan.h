#pragma once

#include <QStringView>

#include <vector>

// Searches in UTF-16 text that look at every character once, sixteen at a
// time where the processor allows: the loads of millions of lines search
// each piece for its line feeds, and for escape sequences too when it is
// coloured, and each such search is a pass over all of the text.
class TextScan
{
public:
    // The index of the first `a` or `b` at `from` or after it; the size of
    // `text` when there is none.
    static qsizetype indexOfEither(QStringView text, qsizetype from, char16_t a, char16_t b);

    // Appends where every line of `text` ends: the index of each line
    // feed, then the size of `text` for the last line, which has none. So
    // "a\nb" gives 1 and 3, and an empty text one line that ends at 0.
    static void lineEnds(QStringView text, std::vector<int> *ends);
};
