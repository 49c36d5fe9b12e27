#pragma once

#include "journal/entrylocator.h"

#include <QDialog>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace Ui {
class EntryDetailsDialog;
}

// Every field of one journal entry, as journalctl's JSON output gives it:
// the entry's own fields and the trusted ones the journal added (those
// whose name begins with an underscore), each as name and value, with the
// journal's internal fields (two underscores) folded away. Text values are
// shown as plain text, binary ones as their size and bytes in hex. Copy all
// puts every field on the clipboard, one NAME=value a line.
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

private slots:
    void on_copyButton_clicked();
    void on_closeButton_clicked();

private:
    Ui::EntryDetailsDialog *ui; // owned
    EntryLocator *locator; // Qt child
    QString copyText;
    bool lookingUp = false;
};
