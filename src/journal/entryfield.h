#pragma once

#include <QByteArray>
#include <QString>

class QJsonArray;
class QJsonObject;

// The values of a journal entry's fields as `journalctl -o json` writes
// them: a string for a value that is valid text, an array of byte values
// for one that is not, an array of values for a field that an entry has
// more than once, null for a value journalctl left out.
class EntryField
{
public:
    // The bytes of a value written as an array of byte values, the first
    // `limit` of them when `limit` is not negative.
    static QByteArray bytes(const QJsonArray &array, int limit = -1);
    // Field `name` of `entry` as the short output shows it: text as it
    // stands, bytes decoded as the runners decode output; the first of
    // several values. Empty for a field the entry does not have.
    static QString shownText(const QJsonObject &entry, const QString &name);
};
