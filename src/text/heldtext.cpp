/*
 * Answers Qt's accessible text queries from one immutable string, with offsets in UTF-16 code
 * units.
 */
#include "text/heldtext.h"

#include <utility>

HeldText::HeldText(QString text)
    : whole(std::move(text))
{ }

QString HeldText::text(int startOffset, int endOffset) const
{
    return whole.mid(startOffset, endOffset - startOffset);
}

int HeldText::characterCount() const
{
    return whole.size();
}

void HeldText::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
}

// Reports an empty range at the offset, with no attributes.
QString HeldText::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}
