#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;
class QLocale;

// Loads the translations for the user's language: Tavrin's own texts and
// those of Qt's standard dialogs and messages. English is the source, so
// an English locale, or a language without a translation, loads nothing.
class Translations
{
public:
    Translations() = delete;

    // Installs the translators for `locale` into `application`, whose Qt
    // children they become. Tavrin's file is looked for in `directories` in
    // turn. Returns whether Tavrin's own translation was found.
    static bool install(QCoreApplication *application, const QLocale &locale,
                        const QStringList &directories = programDirectories());

    // Where the program's translations lie: beside the program in a build
    // folder, in the shared data folder of the installed program.
    static QStringList programDirectories();
};
