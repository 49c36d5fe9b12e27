#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class Connection;
class EntryDetailsDialog;
class JournalQuery;
class LogView;
class QWidget;

// Opens entry details for lines of the viewer's log: each dialog looks its
// entry up with side commands of the viewer's connection, which it owns and
// stops when closed, and is told when the log is filled anew.
class DetailsLauncher : public QObject
{
    Q_OBJECT

public:
    // The most each side command of a lookup for entry details may take.
    static constexpr int detailsLimitMs = 20000;

    // Dialogs are windows of `window`; a Qt child of `window`.
    DetailsLauncher(LogView *view, QWidget *window);

    void setConnection(Connection *connection) { this->connection = connection; }
    // A details dialog for the entry of line `line` looked up through
    // `query`, shown; null when there is no connection or the line belongs
    // to no entry.
    EntryDetailsDialog *open(qint64 line, const JournalQuery &query);
    // Stops the lookups of every dialog open, telling them `reason`.
    void cancelAll(const QString &reason);

private:
    LogView *view;
    QWidget *window;
    Connection *connection = nullptr;
    QList<QPointer<EntryDetailsDialog>> dialogs;
};
