#include "viewer/filterrow.h"

#include "viewer/filtertext.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringListModel>

#include <algorithm>

FilterRow::FilterRow(QLabel *acceptedLabel, QLineEdit *box, QObject *parent)
    : QObject(parent)
    , acceptedLabel(acceptedLabel)
    , box(box)
    , model(new QStringListModel(this))
    , rowCompleter(new QCompleter(model, this))
{
    rowCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    rowCompleter->setCompletionMode(QCompleter::PopupCompletion);
    box->setCompleter(rowCompleter);
    // Return and Escape reach the open list before its completer sees them.
    rowCompleter->popup()->installEventFilter(this);
    // Queued, so the box is emptied after the completer has written the
    // chosen entry into it.
    connect(rowCompleter, QOverload<const QString &>::of(&QCompleter::activated), this,
            &FilterRow::acceptChosen, Qt::QueuedConnection);
}

FilterRow::~FilterRow() = default;

void FilterRow::connectButtons(QAbstractButton *filterButton, QAbstractButton *clearButton)
{
    connect(box, &QLineEdit::returnPressed, this, &FilterRow::acceptTyped);
    connect(filterButton, &QAbstractButton::clicked, this, &FilterRow::acceptTyped);
    connect(clearButton, &QAbstractButton::clicked, this, &FilterRow::clear);
}

QStringList FilterRow::splitWords(const QString &text)
{
    // QChar::isSpace is also what separates arguments in the command line.
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

void FilterRow::accept(const QString &text)
{
    for (const QString &word : splitWords(text)) {
        if (!accepted.contains(word))
            accepted << word;
    }
    showAccepted();
    box->clear();
    box->setFocus();
    emit changed();
}

void FilterRow::acceptTyped()
{
    const FilterText text(box->text(), box->maxLength(), FilterText::Kind::Words);
    emit checked(text.notice());
    if (!text.refused())
        accept(box->text());
}

void FilterRow::acceptChosen(const QString &text)
{
    // Taken as it is offered, whatever the box holds beside it.
    if (!text.isEmpty())
        accept(text);
}

void FilterRow::clear()
{
    forget();
    box->clear();
    emit changed();
}

void FilterRow::forget()
{
    accepted.clear();
    showAccepted();
}

void FilterRow::setHint(QLabel *label, const QString &unknown, const QString &misspelt,
                        Spelling how)
{
    hintLabel = label;
    unknownText = unknown;
    misspeltText = misspelt;
    spelling = how;
    // Words and values come from the user and the journal.
    hintLabel->setTextFormat(Qt::PlainText);
    hintLabel->setWordWrap(true);
    showHint();
}

QString FilterRow::hint() const
{
    return hintLabel ? hintLabel->text() : QString();
}

bool FilterRow::isOffered(const QString &word, const QStringList &offered, Spelling spelling,
                          QString *known)
{
    // journalctl -t and the field matches compare exactly; -u adds
    // ".service" to a name without a suffix and matches a glob as a glob.
    QStringList spellings { word };
    if (spelling == Spelling::UnitName) {
        if (word.contains(QRegularExpression(QStringLiteral("[*?[]")))) {
            const QRegularExpression glob(QRegularExpression::anchoredPattern(
                QRegularExpression::wildcardToRegularExpression(word)));
            return std::any_of(offered.begin(), offered.end(), [&glob](const QString &value) {
                return glob.match(value).hasMatch();
            });
        }
        if (!word.contains(QLatin1Char('.')))
            spellings << word + QStringLiteral(".service");
    }
    for (const QString &spelt : qAsConst(spellings)) {
        if (offered.contains(spelt))
            return true;
    }
    if (known) {
        known->clear();
        for (const QString &spelt : qAsConst(spellings)) {
            for (const QString &value : offered) {
                if (value.compare(spelt, Qt::CaseInsensitive) == 0) {
                    *known = value;
                    return false;
                }
            }
        }
    }
    return false;
}

void FilterRow::showHint()
{
    if (!hintLabel)
        return;
    QStringList parts;
    const QStringList values = accepted.isEmpty() ? QStringList() : offered();
    if (!values.isEmpty()) {
        for (const QString &word : qAsConst(accepted)) {
            QString known;
            if (isOffered(word, values, spelling, &known))
                continue;
            parts << (known.isEmpty() ? unknownText.arg(word) : misspeltText.arg(word, known));
        }
    }
    const QString text = parts.join(QLatin1Char('\n'));
    hintLabel->setText(text);
    hintLabel->setVisible(!text.isEmpty());
}

void FilterRow::setOffered(const QStringList &values)
{
    model->setStringList(values);
    showHint();
}

void FilterRow::addOffered(const QStringList &values)
{
    if (values.isEmpty())
        return;
    // Appended in place, without a copy of the values there already: the
    // identifiers come with every piece of output.
    const int first = model->rowCount();
    model->insertRows(first, int(values.size()));
    for (int i = 0; i < values.size(); ++i)
        model->setData(model->index(first + i), values.at(i));
    showHint();
}

QStringList FilterRow::offered() const
{
    return model->stringList();
}

bool FilterRow::closeList()
{
    QAbstractItemView *popup = rowCompleter->popup();
    if (!popup->isVisible())
        return false;
    popup->hide();
    return true;
}

bool FilterRow::hasFocus() const
{
    return box->hasFocus();
}

void FilterRow::showAccepted()
{
    QString text;
    for (const QString &word : qAsConst(accepted))
        text += word + QStringLiteral("  ");
    acceptedLabel->setText(text);
    showHint();
}

bool FilterRow::listKey(const QKeyEvent *key)
{
    QAbstractItemView *popup = rowCompleter->popup();
    if (!popup->isVisible())
        return false;
    if (key->key() == Qt::Key_Escape) {
        // Closes the list and nothing else: the filters accepted stay, and
        // the dialog stays open.
        popup->hide();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const QModelIndex chosen = popup->currentIndex();
        // Without a chosen entry the completer hands Return on to the box,
        // which accepts what was typed.
        if (!chosen.isValid())
            return false;
        popup->hide();
        acceptChosen(chosen.data(rowCompleter->completionRole()).toString());
        return true;
    }
    return false;
}

bool FilterRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == rowCompleter->popup() && event->type() == QEvent::KeyPress
        && listKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}
