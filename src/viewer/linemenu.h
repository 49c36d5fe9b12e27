#pragma once

#include <QObject>

class FilterRow;
class LogView;
class MachineFilter;
class QMenu;

// What the log's context menu offers for the line under the pointer: a copy
// of it, and the view narrowed to its entry's identifier or, in a journal of
// several machines, its machine, accepted into the filter row as if typed.
class LineMenu : public QObject
{
    Q_OBJECT

public:
    LineMenu(LogView *view, FilterRow *identifiers, MachineFilter *machines, QObject *parent);

    // Adds the entries for line `line` of the view to `menu`.
    void addActions(QMenu *menu, qint64 line);

    // Whether line `line` of `view` may belong to an entry: it is in the
    // view and not one of journalctl's own lines between entries.
    static bool mayBelongToEntry(const LogView *view, qint64 line);

private:
    LogView *view;
    FilterRow *identifiers;
    MachineFilter *machines;
};
