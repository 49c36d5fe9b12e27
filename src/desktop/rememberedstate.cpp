#include "desktop/rememberedstate.h"

#include "desktop/screenfit.h"

#include <QAbstractButton>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace {

QString &stateFile()
{
    static QString name;
    return name;
}

// QSettings tells only that the file failed, not why; the file itself does.
QString reasonFor(const QString &fileName, QIODevice::OpenMode mode)
{
    QFile file(fileName);
    if (QFileInfo(fileName).isDir())
        return QStringLiteral("it is a folder");
    if (!file.open(mode))
        return file.errorString();
    return QStringLiteral("the settings library could not use it");
}

void logFailure(const QSettings &settings, const char *what, QIODevice::OpenMode mode)
{
    if (settings.status() == QSettings::AccessError)
        qDebug().noquote() << "Settings file" << settings.fileName() << "cannot be" << what
                           << "and keeps its defaults:" << reasonFor(settings.fileName(), mode);
    else if (settings.status() == QSettings::FormatError)
        qDebug().noquote() << "Settings file" << settings.fileName()
                           << "is not an INI file; its values keep their defaults";
}

} // namespace

void RememberedState::useFile(const QString &fileName)
{
    stateFile() = fileName;
}

QString RememberedState::fileName()
{
    return stateFile();
}

QString RememberedState::defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
        + QStringLiteral("/tavrin.conf");
}

QVariant RememberedState::value(const QString &key, const QVariant &fallback)
{
    if (stateFile().isEmpty())
        return fallback;
    const QSettings settings(stateFile(), QSettings::IniFormat);
    const QVariant stored = settings.value(key, fallback);
    if (settings.status() != QSettings::NoError) {
        logFailure(settings, "read", QIODevice::ReadOnly);
        return fallback;
    }
    return stored;
}

void RememberedState::setValue(const QString &key, const QVariant &value)
{
    if (stateFile().isEmpty())
        return;
    QSettings settings(stateFile(), QSettings::IniFormat);
    if (settings.contains(key) && settings.value(key) == value)
        return;
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        logFailure(settings, "written", QIODevice::ReadWrite);
}

void RememberedState::remove(const QString &key)
{
    if (stateFile().isEmpty())
        return;
    QSettings settings(stateFile(), QSettings::IniFormat);
    if (!settings.contains(key))
        return;
    settings.remove(key);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        logFailure(settings, "written", QIODevice::ReadWrite);
}

bool RememberedState::flag(const QString &key, bool fallback)
{
    const QVariant stored = value(key);
    const QString text = stored.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

int RememberedState::number(const QString &key, int low, int high, int fallback)
{
    bool ok = false;
    const int stored = value(key).toString().toInt(&ok);
    return ok && stored >= low && stored <= high ? stored : fallback;
}

void RememberedState::restoreGeometry(QWidget *window, const QString &key)
{
    const QByteArray stored = value(key).toByteArray();
    if (stored.isEmpty() || !window->restoreGeometry(stored))
        return;
    // Qt fits a restored window to the screen it was saved on, or to the
    // primary one when that screen is gone; checked here all the same, as a
    // window beyond every screen cannot be reached at all. The frame is
    // known only once the window is shown, which ScreenFit watches.
    ScreenFit::fitToScreen(window);
}

void RememberedState::saveGeometry(const QWidget *window, const QString &key)
{
    // A window that was never shown has no place of its own yet.
    if (!window->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return;
    setValue(key, window->saveGeometry());
}

void RememberedState::keep(QAbstractButton *box, const QString &key)
{
    box->setChecked(flag(key, box->isChecked()));
    QObject::connect(box, &QAbstractButton::toggled, box,
                     [key](bool checked) { setValue(key, checked); });
}
