#pragma once

#include <QObject>

class LineStore;
class QTimer;

// Tells assistive technology of the text a view of a LineStore gains and
// loses. While a journal loads, lines arrive by the thousand a second: what
// was appended is told in one text-inserted event at most every `interval`
// milliseconds, the text since the event before, so that a load of millions
// of lines sends a few events rather than one for every piece. Clearing
// tells the removal of what was told.
//
// Offsets are those of the store's whole text (LineStore::offsetOf).
// Nothing is sent while no assistive technology listens; what arrives
// meanwhile counts as told.
class AccessibleTextChanges : public QObject
{
    Q_OBJECT

public:
    static constexpr int interval = 200;

    // `target` is the object the events are about and the parent; `store`
    // is its text and must outlive every call.
    AccessibleTextChanges(QObject *target, const LineStore *store);
    ~AccessibleTextChanges() override;

    // Lines were appended to the store.
    void appended();
    // The store is about to be cleared.
    void aboutToClear();
    // Tells now what was appended and not told yet.
    void flush();
    // UTF-16 code units of the text told so far.
    qint64 toldUnits() const { return told; }

private:
    QObject *target; // the parent
    const LineStore *store; // owned by the target
    QTimer *timer; // Qt child
    qint64 told = 0;
};
