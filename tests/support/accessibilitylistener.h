#pragma once

#include <QAccessible>
#include <QHash>
#include <QString>
#include <QVector>

// Stands in for a screen reader: switches Qt's accessibility on, as the
// platform does when assistive technology is running, and records the text
// events sent meanwhile, of whatever object. One at a time; the destructor
// switches it off.
class AccessibilityListener
{
public:
    // Events of more text than this keep only its length: the text they
    // tell is in toldText().
    static constexpr int keptTextLength = 64 * 1024;

    struct TextEvent
    {
        const QObject *object;
        QAccessible::Event type;
        int position;
        int length;
        QString text;
    };

    AccessibilityListener();
    ~AccessibilityListener();
    AccessibilityListener(const AccessibilityListener &) = delete;
    AccessibilityListener &operator=(const AccessibilityListener &) = delete;

    // Whether the platform has accessibility to switch on: not in a build
    // without Qt's private headers.
    bool isValid() const;
    void setActive(bool active);

    // The text events about `object`.
    QVector<TextEvent> textEvents(const QObject *object) const;
    void clear();
    // The text that the events about `object` told, put together: inserted
    // text added at the end, removed text taken away. False when text was
    // inserted anywhere but at the end of what was told before, or removed
    // beyond it: a screen reader would then hold another text.
    bool toldText(const QObject *object, QString *told) const;

private:
    static void record(QAccessibleEvent *event);

    QVector<TextEvent> events;
    QHash<const QObject *, QString> told;
    QHash<const QObject *, bool> astray;
};
