#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QCompleter;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QStringListModel;

// One filter row of the viewer: a box whose blank-separated words the user
// accepts as filter values, a label that lists the accepted ones, and the
// completion of the box from the values the journal offers.
//
// It drives the row's widgets, which belong to the viewer's form. Accepted
// words are kept in the order accepted, each once; a pick from the list is
// accepted as it is offered, once, and Return or Escape while the list is
// open act on the list alone. changed() asks the owner to restart its
// query.
class FilterRow : public QObject
{
    Q_OBJECT

public:
    FilterRow(QLabel *acceptedLabel, QLineEdit *box, QObject *parent);
    ~FilterRow() override;

    // Return in the box accepts its words, Filter too, Clear clears: for an
    // owner that has no slots of its own for these.
    void connectButtons(QAbstractButton *filterButton, QAbstractButton *clearButton);

    // The accepted words, in the order accepted, each once.
    QStringList words() const { return accepted; }
    // Accepts the blank-separated words of `text`, empties the box and
    // gives it the focus. Emits changed(), also when nothing was added.
    void accept(const QString &text);
    // Accepts what the box holds, unless FilterText refuses it; emits
    // checked() first with what to tell about it.
    void acceptTyped();
    // Forgets the accepted words and empties the box; emits changed().
    void clear();
    // Forgets the accepted words only, without changed(), for an owner
    // that restarts by itself.
    void forget();

    // How journalctl reads a word of the row: as it stands, or as a unit
    // name, where a name without a suffix means its .service and a glob
    // any unit it matches.
    enum class Spelling { Exact, UnitName };
    // Says in `hintLabel`, beside the row, which accepted words are none of
    // the values offered: each in `unknownText`, or, when an offered value
    // differs from it only in case, in `misspeltText` with that value as
    // %2. Nothing is said while nothing is offered.
    void setHint(QLabel *hintLabel, const QString &unknownText, const QString &misspeltText,
                 Spelling spelling = Spelling::Exact);
    QString hint() const;
    // Whether `word` names one of `offered`; if not, the offered value that
    // differs from it only in case goes to `known`, if there is one.
    static bool isOffered(const QString &word, const QStringList &offered, Spelling spelling,
                          QString *known = nullptr);

    // The values the list offers: all at once, or more of them.
    void setOffered(const QStringList &values);
    void addOffered(const QStringList &values);
    QStringList offered() const;

    // Hides the list if it is open; whether it was.
    bool closeList();
    bool hasFocus() const;
    QCompleter *completer() const { return rowCompleter; }

    // The blank-separated words of `text`.
    static QStringList splitWords(const QString &text);

signals:
    void changed();
    // What the user must be told about the text just taken from the box
    // (see FilterText); empty when nothing.
    void checked(const QString &notice);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void acceptChosen(const QString &text);
    // Return and Escape while the list is open: Escape closes only the
    // list, Return accepts the chosen entry. True when the key was taken.
    bool listKey(const QKeyEvent *key);
    void showAccepted();
    void showHint();

    QLabel *acceptedLabel; // in the owner's form
    QLineEdit *box; // in the owner's form
    QStringListModel *model; // Qt child
    QCompleter *rowCompleter; // Qt child
    QStringList accepted;
    QLabel *hintLabel = nullptr; // in the owner's form
    QString unknownText;
    QString misspeltText;
    Spelling spelling = Spelling::Exact;
};
