#pragma once

#include <QCoreApplication>
#include <QString>

// Why a private key file could not be loaded, in words for the user: libssh
// says only that the import failed. Reads at most the head of the file.
class KeyFileCheck
{
    Q_DECLARE_TR_FUNCTIONS(KeyFileCheck)

public:
    KeyFileCheck() = delete;

    // Why the file cannot be read at all ("No such file or directory").
    static QString unreadableReason(const QString &path);
    // Why a file that could be read gave no key after the pass phrase was
    // asked for: not a private key, a wrong or missing pass phrase, or a key
    // the library cannot read.
    static QString loadFailureReason(const QString &path, bool phraseGiven);
    // Whether `text`, the head of a key file, holds a private key that
    // needs a pass phrase.
    static bool isEncryptedKey(const QByteArray &text);
    static bool isPrivateKey(const QByteArray &text);

    // No key file is nearly this long; the rest is not looked at.
    static constexpr qint64 headSize = 64 * 1024;
};
