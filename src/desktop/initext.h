#pragma once

#include <QString>
#include <QVariant>

class QByteArray;

// Qt's INI format (QSettings::IniFormat) as text in memory: the values of
// an INI text, and the INI text of values, exactly as QSettings reads and
// writes a file, so that a value means what it meant to the QSettings that
// wrote it. QSettings itself reads and writes only files it opens at a
// path, following links and blocking on FIFOs, so the text goes through a
// file of its own in a fresh private temporary folder.
class IniText
{
public:
    IniText() = delete;

    enum class Reading {
        Read,
        // The text is no INI file (binary data, a broken section line).
        NotIni,
        // The temporary file could not be made or read: nothing is known
        // of the text.
        Failed,
    };

    // The values of `text` by their keys ("Group/key"). `why` receives the
    // reason of anything but Read.
    static Reading read(const QByteArray &text, QVariantMap *values, QString *why);
    // The INI text of `values`; false, with `why` set, when the temporary
    // file failed.
    static bool write(const QVariantMap &values, QByteArray *text, QString *why);
};
