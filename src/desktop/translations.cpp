#include "desktop/translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Loads `fileName` ("tavrin_de_DE", falling back to "tavrin_de") from
// `directory` and installs it; the translator is deleted again when no file
// fits.
bool installOne(QCoreApplication *application, const QString &fileName, const QString &directory)
{
    auto *translator = new QTranslator(application);
    if (!translator->load(fileName, directory)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace

QStringList Translations::programDirectories()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    return { programDir + QStringLiteral("/translations"),
             QDir::cleanPath(programDir + QStringLiteral("/" TAVRIN_TRANSLATIONS_FROM_BIN)) };
}

bool Translations::install(QCoreApplication *application, const QLocale &locale,
                           const QStringList &directories)
{
    const QString qtDirectory = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // The user's languages in the order of preference. The first that
    // Tavrin speaks wins, and English, the language the texts are written
    // in, is always spoken: a later language must not replace it.
    for (QString language : locale.uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language == QLatin1String("C") || language.startsWith(QLatin1String("en")))
            return false;
        for (const QString &directory : directories) {
            if (!installOne(application, QStringLiteral("tavrin_") + language, directory))
                continue;
            // Qt's own texts: the buttons of message boxes, file dialogs, the
            // command line parser's messages.
            if (!installOne(application, QStringLiteral("qtbase_") + language, qtDirectory))
                qDebug().noquote()
                    << "No translation of Qt's own texts for" << language << "in" << qtDirectory;
            return true;
        }
    }
    qDebug().noquote() << "No translation of Tavrin for" << locale.uiLanguages().join(", ") << "in"
                       << directories.join(", ");
    return false;
}
