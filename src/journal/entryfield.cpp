/*
 * Turns the JSON values of a journal entry into text or raw bytes, judging by an array's first
 * element whether it holds bytes or several values.
 */
#include "journal/entryfield.h"

#include "run/lineassembler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

QByteArray EntryField::bytes(const QJsonArray &array, int limit)
{
    const int count = limit < 0 ? int(array.size()) : std::min(limit, int(array.size()));
    QByteArray data;
    data.reserve(count);
    for (int i = 0; i < count; ++i)
        data.append(char(array.at(i).toInt() & 0xff));
    return data;
}

QString EntryField::shownText(const QJsonObject &entry, const QString &name)
{
    QJsonValue value = entry.value(name);
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // [72, 105] holds the bytes of "Hi", while ["a", "b"] gives "a".
        if (array.isEmpty() || array.first().isDouble())
            return LineAssembler::decode(bytes(array));
        value = array.first();
        if (value.isArray())
            return LineAssembler::decode(bytes(value.toArray()));
    }
    // A null or absent value gives an empty string here.
    return value.toString();
}
