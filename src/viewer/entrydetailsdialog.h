#pragma once

#include "journal/entrylocator.h"

#include <QDialog>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Ui {
class EntryDetailsDialog;
}

// Every field of one journal entry, as journalctl's JSON output gives it:
// the entry's own fields and the trusted ones the journal added (those
// whose name begins with an underscore), each as name and value, with the
// journal's internal fields (two underscores) folded away. Text values are
// shown as plain text, binary ones as their size and bytes in hex, control
// characters as VisibleText marks. Copy all puts every field on the
// clipboard, one NAME=value a line.
//
// A field may hold megabytes: the tree shows the start of each value, the
// pane below it as much of the chosen one as can be laid out at once, both
// with the value's size when they cut it; Copy value copies the whole
// value, Save value… writes its bytes to a file. The entry is read into
// those texts on a worker thread, so that the window keeps turning.
//
// Non-modal: it looks the entry up beside the viewer's query (see
// EntryLocator), says so meanwhile, and tells why when the lookup fails.
class EntryDetailsDialog : public QDialog
{
    Q_OBJECT

public:
    EntryDetailsDialog(const EntryLocator::Runner &runner, QWidget *parent);
    ~EntryDetailsDialog() override;

    // Looks up the entry of the clicked line `lineText`; see
    // EntryLocator::locate().
    void lookUp(const QString &lineText, const EntryLocator::Target &target,
                const JournalQuery &query, const EntryLocator::LineSource &lines);
    // Ends a lookup under way, telling `reason`.
    void cancelLookup(const QString &reason);
    bool isLookingUp() const { return lookingUp; }

    void showEntry(const QJsonObject &entry);
    void showFailure(const QString &reason);

    // What Copy all copies: the time, then every field.
    QString detailsText() const;

    // The time of `usec` microseconds since the epoch, with year and
    // microseconds, in this machine's time zone and in UTC.
    static QString timeText(qint64 usec);
    // The values of one field: several when the entry has the field more
    // than once; bytes as "N bytes: 0a 1b …".
    static QStringList valueTexts(const QJsonValue &value);

    // Bytes of a binary value shown in hex at most; the size is always told.
    static constexpr int shownBinaryBytes = 4096;
    // Characters of the clicked line shown above the fields at most.
    static constexpr int shownLineLength = 500;
    // Characters and lines of a value shown in the tree at most.
    static constexpr int cellLength = 500;
    static constexpr int cellLines = 5;
    // Characters of a value shown in the pane at most: about what the
    // toolkit lays out within a few dozen milliseconds.
    static constexpr int paneLength = 32 * 1024;

    // One value of one field, as the dialog shows it.
    struct Field
    {
        int group = 0; // own, trusted, internal
        QString name;
        QString cell; // the start, for the tree
        QString pane; // the start, for the pane
        bool paneHasLongLines = false;
        QString whole; // the whole value, as shown, for Copy value
        QJsonValue value; // the value as journalctl wrote it, for Save value…
    };
    // Everything shown of `entry`: its time text, its fields in the order
    // shown, and the text Copy all copies.
    struct Details
    {
        QString time;
        QVector<Field> fields;
        QString copyText;
    };
    static Details details(const QJsonObject &entry);
    // The bytes of a value, as Save value… writes them.
    static QByteArray valueBytes(const QJsonValue &value);

    // The field whose value the pane shows; -1 for none.
    int currentField() const { return shownField; }

private slots:
    void on_copyButton_clicked();
    void on_copyValueButton_clicked();
    void on_saveValueButton_clicked();
    void on_closeButton_clicked();

private:
    void showDetails(const Details &shown);
    void showField(int index);

    Ui::EntryDetailsDialog *ui; // owned
    EntryLocator *locator; // Qt child
    QVector<Field> fields;
    QString copyText;
    int shownField = -1;
    bool lookingUp = false;
    // Counts the entries handed in; a worker's result for an earlier one is
    // dropped.
    quint64 reading = 0;
};
