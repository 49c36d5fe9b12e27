#include "desktop/rememberedstate.h"

#include "desktop/screenfit.h"

#include "desktop/settingsfile.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

struct State
{
    QString fileName;
    // Read at the first use after useFile(), so that whoever names the file
    // may still write it first.
    std::unique_ptr<SettingsFile> file;
    bool saveQueued = false;
};

State &state()
{
    static State current;
    return current;
}

SettingsFile *settingsFile()
{
    State &current = state();
    if (current.fileName.isEmpty())
        return nullptr;
    if (!current.file)
        current.file = std::make_unique<SettingsFile>(current.fileName);
    return current.file.get();
}

// Everything that changes while the event loop handles one event (a window
// that closes remembers its size and its choices) is written at once.
void queueSave()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        RememberedState::save();
        return;
    }
    if (state().saveQueued)
        return;
    state().saveQueued = true;
    QTimer::singleShot(0, application, [] {
        state().saveQueued = false;
        RememberedState::save();
    });
}

} // namespace

void RememberedState::useFile(const QString &fileName)
{
    save();
    state().file.reset();
    state().fileName = fileName;
}

QString RememberedState::fileName()
{
    return state().fileName;
}

QString RememberedState::defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
        + QStringLiteral("/tavrin.conf");
}

QString RememberedState::loadProblem()
{
    const SettingsFile *file = settingsFile();
    return file ? file->loadProblem() : QString();
}

QVariant RememberedState::value(const QString &key, const QVariant &fallback)
{
    const SettingsFile *file = settingsFile();
    return file ? file->value(key, fallback) : fallback;
}

void RememberedState::setValue(const QString &key, const QVariant &value)
{
    SettingsFile *file = settingsFile();
    if (!file || (file->contains(key) && file->value(key) == value))
        return;
    file->setValue(key, value);
    queueSave();
}

void RememberedState::remove(const QString &key)
{
    SettingsFile *file = settingsFile();
    if (!file || !file->contains(key))
        return;
    file->remove(key);
    queueSave();
}

bool RememberedState::save()
{
    SettingsFile *file = state().file.get();
    return !file || file->save();
}

bool RememberedState::savePending()
{
    return state().saveQueued;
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
