/*
 * Turns Qt's accessibility on through the platform integration and catches its updates with a
 * process-wide handler. The handler is a static function without an object, so a file-level
 * pointer leads it to the living listener. A text event first updates the text rebuilt for its
 * object, then joins the event list, whether or not it fitted.
 */
#include "accessibilitylistener.h"

#include <QDebug>
#if defined(TAVRIN_HAVE_QT_PRIVATE)
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#endif

namespace {

AccessibilityListener *current = nullptr;

#if defined(TAVRIN_HAVE_QT_PRIVATE)
QPlatformAccessibility *platformAccessibility()
{
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}
#else
// Built without Qt's private headers: nothing to switch on.
class QPlatformAccessibility
{
public:
    void setActive(bool) { }
};
QPlatformAccessibility *platformAccessibility()
{
    return nullptr;
}
#endif

} // namespace

AccessibilityListener::AccessibilityListener()
{
    // The handler and the pointer are global: a second listener would take over the first one's
    // events, and its destructor would unhook both.
    Q_ASSERT(!current);
    current = this;
    QAccessible::installUpdateHandler(&AccessibilityListener::record);
    setActive(true);
}

AccessibilityListener::~AccessibilityListener()
{
    setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    current = nullptr;
}

bool AccessibilityListener::isValid() const
{
    return platformAccessibility() != nullptr;
}

void AccessibilityListener::setActive(bool active)
{
    if (QPlatformAccessibility *accessibility = platformAccessibility())
        accessibility->setActive(active);
}

void AccessibilityListener::clear()
{
    events.clear();
    told.clear();
    astray.clear();
}

void AccessibilityListener::record(QAccessibleEvent *event)
{
    if (!current)
        return;
    const bool inserted = event->type() == QAccessible::TextInserted;
    // The casts below rely on this filter, which drops other types, TextUpdated among them.
    if (!inserted && event->type() != QAccessible::TextRemoved)
        return;
    const QObject *object = event->object();
    int position = 0;
    QString text;
    if (inserted) {
        const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        position = insert->changePosition();
        text = insert->textInserted();
    } else {
        const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        position = remove->changePosition();
        text = remove->textRemoved();
    }
    // With "abc" told so far, inserting "de" at 3 gives "abcde", and removing two units at 3 gives
    // "abc" again. Inserting at 1 instead leaves the text as it was and marks the object astray.
    QString &all = current->told[object];
    if (inserted && position == all.size()) {
        all += text;
    } else if (!inserted && position >= 0 && position + text.size() <= all.size()) {
        all.remove(position, text.size());
    } else {
        qWarning() << (inserted ? "Text inserted at" : "Text removed at") << position << "of"
                   << text.size() << "units in" << all.size();
        current->astray[object] = true;
    }
    // Taken before a long text is dropped, so the event still tells the real length.
    const int length = text.size();
    if (length > keptTextLength)
        text.clear();
    current->events.append({ object, event->type(), position, length, text });
}

QVector<AccessibilityListener::TextEvent>
AccessibilityListener::textEvents(const QObject *object) const
{
    QVector<TextEvent> about;
    for (const TextEvent &event : events) {
        if (event.object == object)
            about.append(event);
    }
    return about;
}

bool AccessibilityListener::toldText(const QObject *object, QString *text) const
{
    *text = told.value(object);
    // An object without events yields an empty text and true.
    return !astray.value(object);
}
