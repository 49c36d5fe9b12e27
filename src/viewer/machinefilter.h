#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Connection;
class FilterRow;
class QAbstractButton;
class QCompleter;
class QLabel;
class QLineEdit;
class SideCommand;

// The viewer's filter by machine, for a journal that holds several, such
// as a collector's folder: the machines the user accepted, shown in a
// label, each becoming the match _HOSTNAME=NAME of the query (journalctl
// takes several matches of one field as alternatives), and the completion
// of its box from the journal's own host names, asked for once beside the
// query.
//
// Its FilterRow drives the row's widgets, which belong to the viewer's
// form: Return or Filter accepts the blank-separated words of the box,
// Clear forgets the accepted machines, a pick from the list is accepted
// once and Escape closes only the list. changed() asks the viewer to
// restart its query.
class MachineFilter : public QObject
{
    Q_OBJECT

public:
    MachineFilter(QLabel *acceptedLabel, QLineEdit *box, QAbstractButton *filterButton,
                  QAbstractButton *clearButton, QObject *parent);
    ~MachineFilter() override;

    // The connection whose journal's machines the list offers; borrowed
    // from the viewer's owner.
    void setConnection(Connection *connection);
    // Asks for the machines of the journal, unless they are known or being
    // asked for. It is done at the latest when the box first takes focus.
    void fetch();

    // The accepted machines, in the order accepted, each once.
    QStringList machines() const;
    // Whether the journal's list of machines, once asked for, holds more
    // than one.
    bool listsSeveral() const;

    void accept(const QString &words);
    void clear();
    // Hides the list of machines if it is open; whether it was.
    bool closeList();
    QCompleter *completer() const;
    // Where the row says which accepted machines the journal does not know.
    void setHintLabel(QLabel *label);
    QString hint() const;
    // Why the machines could not be listed; empty when they could.
    QString listNotice() const { return notice; }

signals:
    void changed();
    // What to tell about the text just taken from the box (FilterRow).
    void checked(const QString &notice);
    // The list of machines came, or could not be had (listNotice()).
    void listed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listArrived();

    Connection *connection = nullptr; // borrowed, outlives the viewer
    QLineEdit *box; // in the viewer's form
    FilterRow *row; // Qt child
    SideCommand *list = nullptr; // Qt child while it runs
    bool known = false;
    QString notice;
};
