/*
 * Turns INI text into a map of values and back by way of QSettings, which works on files and not
 * on memory. Each call makes its own temporary folder, which is removed with its content on
 * return. The output is cleared first, and the reason is set only on failure. read() tells text
 * that is no INI file from trouble with the temporary copy.
 */
#include "desktop/initext.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

const QString textName = QStringLiteral("settings.conf");

} // namespace

IniText::Reading IniText::read(const QByteArray &text, QVariantMap *values, QString *why)
{
    values->clear();
    // No text file holds a NUL; QSettings would read binary data as keys
    // and values of junk.
    if (text.contains('\0')) {
        *why = QStringLiteral("it holds binary data, not text");
        return Reading::NotIni;
    }
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        *why = QStringLiteral("no temporary folder to read it in: ") + folder.errorString();
        return Reading::Failed;
    }
    QFile copy(folder.filePath(textName));
    // The write is buffered, so a full disk may show only in flush(); without it QSettings could
    // read a copy cut short.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text) != text.size() || !copy.flush()) {
        *why = QStringLiteral("its temporary copy could not be written: ") + copy.errorString();
        return Reading::Failed;
    }
    copy.close();

    // A fresh path each time: QSettings caches what it read by the path.
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    switch (settings.status()) {
    case QSettings::NoError:
        break;
    case QSettings::FormatError:
        *why = QStringLiteral("it is not an INI file");
        return Reading::NotIni;
    case QSettings::AccessError:
        *why = QStringLiteral("its temporary copy could not be read");
        return Reading::Failed;
    }
    const QStringList keys = settings.allKeys();
    // Keys inside a section come with its name in front, as "section/key", so one flat map holds
    // them all.
    for (const QString &key : keys)
        values->insert(key, settings.value(key));
    return Reading::Read;
}

bool IniText::write(const QVariantMap &values, QByteArray *text, QString *why)
{
    text->clear();
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        *why = QStringLiteral("no temporary folder to write it in: ") + folder.errorString();
        return false;
    }
    const QString path = folder.filePath(textName);
    {
        // The block ends the QSettings object before its file is read back. sync() is called by
        // hand because a failure to write in the destructor could not be seen.
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            *why = QStringLiteral("its temporary copy could not be written");
            return false;
        }
    }
    // QSettings writes no file for no values.
    QFile written(path);
    // The text stays empty then, and that counts as success.
    if (!written.exists())
        return true;
    if (!written.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("its temporary copy could not be read: ") + written.errorString();
        return false;
    }
    *text = written.readAll();
    return true;
}
