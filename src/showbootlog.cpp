#include "showbootlog.h"
#include "ui_showbootlog.h"

#include "connection.h"

#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QRegExp>
#include <QRegularExpression>
#include <QSaveFile>
#include <QShortcut>
#include <QStringListModel>
#include <QStyle>
#include <QTextCursor>

#include <cstring>

namespace {

const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:00");

// The time bound as journalctl parses it: in ASCII digits, whatever digits
// the user's locale writes.
QString timeBound(const QDateTime &dateTime)
{
    return QLocale::c().toString(dateTime, dateTimeFormat);
}

// What journalctl prints instead of entries when the query matches none.
const QLatin1String noEntriesMarker("-- No entries --");

// The part of a line of journalctl's default output that follows the host
// name: "sshd[1234]: " with the blank before it.
const QRegularExpression &identifierPattern()
{
    static const QRegularExpression pattern(QStringLiteral(" ([a-zA-Z0-9\\_]+)\\[\\d+\\]\\: "),
                                            QRegularExpression::MultilineOption);
    return pattern;
}

// The length of `text` in UTF-8, without building the bytes.
qint64 utf8Length(const QString &text)
{
    qint64 length = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x80)
            length += 1;
        else if (u < 0x800)
            length += 2;
        else if (QChar::isSurrogate(u))
            length += 2; // each half of a pair: four bytes for the pair
        else
            length += 3;
    }
    return length;
}

// The view's paragraph and line separators become line feeds in exported
// text; everything else is written as it stands.
QString withLineFeeds(QString text)
{
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

} // namespace

ShowBootLog::ShowBootLog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ShowBootLog)
    , connection(nullptr)
{
    ui->setupUi(this);

    // The view is the only store of the output; an undo history of it would
    // only cost memory and time on large journals.
    ui->plainTextEdit->setUndoRedoEnabled(false);

    identifierModel = new QStringListModel(this);
    identifierCompleter = new QCompleter(identifierModel, this);
    identifierCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    identifierCompleter->setCompletionMode(QCompleter::PopupCompletion);
    ui->identifiersLineEdit->setCompleter(identifierCompleter);
    // Queued, so the box is emptied after the completer has written the
    // chosen entry into it.
    connect(identifierCompleter, QOverload<const QString &>::of(&QCompleter::activated),
            ui->identifiersLineEdit, &QLineEdit::clear, Qt::QueuedConnection);
}

ShowBootLog::ShowBootLog(QWidget *parent, bool completeJournal, bool realtime, bool reverse,
                         const QString &bootNumber, Connection *connection)
    : ShowBootLog(parent)
{
    this->connection = connection;
    connect(connection, &Connection::connectionDataAvailable, this, &ShowBootLog::appendToBootLog);

    const QIcon saveIcon = style()->standardIcon(QStyle::SP_DialogSaveButton);
    ui->exportButton->setIcon(saveIcon);
    ui->exportSelectionButton->setIcon(saveIcon);

    auto *findShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    findShortcut->setContext(Qt::WindowShortcut);
    connect(findShortcut, &QShortcut::activated, this, &ShowBootLog::on_find_keyshortcut_triggered);
    // Taking Escape here also keeps it from closing the dialog.
    auto *escapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escapeShortcut->setContext(Qt::WindowShortcut);
    connect(escapeShortcut, &QShortcut::activated, this,
            &ShowBootLog::on_escape_keyshortcut_triggered);

    this->bootNumber = bootNumber;
    this->completeJournal = completeJournal;
    this->realtime = realtime;
    this->reverse = reverse;

    {
        // The first query starts below; queries for these two settings would
        // only be killed again at once.
        const QSignalBlocker blockSince(ui->sinceDateTimeEdit);
        const QSignalBlocker blockUntil(ui->untilDateTimeEdit);
        const QDateTime now = QDateTime::currentDateTime();
        ui->sinceDateTimeEdit->setDateTime(now.addSecs(-60));
        ui->untilDateTimeEdit->setDateTime(now);
    }

    if (completeJournal)
        ui->label->setText(tr("Complete systemd journal"));
    else if (realtime)
        ui->label->setText(tr("Showing journal of the current boot  (realtime following enabled)"));
    else
        ui->label->setText(tr("Showing journal of boot #") + bootNumber);

    updateBootLog(false);
}

ShowBootLog::~ShowBootLog()
{
    // A followed query would otherwise run on after the viewer is gone. A
    // remote command may still be waiting to start, so it is always stopped.
    if (connection && (connection->isRemote() || connection->isRunning()))
        connection->close();
    delete ui;
}

QString ShowBootLog::quoteArgument(const QString &argument)
{
    QString quoted = argument;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList ShowBootLog::splitIdentifiers(const QString &text)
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

QString ShowBootLog::commandLine() const
{
    QString command;
    if (realtime && !completeJournal)
        command = QStringLiteral("journalctl -f --no-tail -p ") + QString::number(priority);
    else
        command = QStringLiteral("journalctl -a -p ") + QString::number(priority);
    if (!completeJournal)
        command += QStringLiteral(" -b ") + bootNumber;
    if (sinceEnabled)
        command += QStringLiteral(" --since \"") + timeBound(ui->sinceDateTimeEdit->dateTime())
            + QLatin1Char('"');
    if (untilEnabled)
        command += QStringLiteral(" --until \"") + timeBound(ui->untilDateTimeEdit->dateTime())
            + QLatin1Char('"');
    if (reverse)
        command += QStringLiteral(" -r");
    command += identifierArguments;
    return command;
}

void ShowBootLog::updateBootLog(bool keepIdentifiers)
{
    ui->plainTextEdit->clear();

    if (keepIdentifiers) {
        identifierArguments.clear();
        QString labelText;
        for (const QString &identifier : qAsConst(acceptedIdentifiers)) {
            identifierArguments += QStringLiteral(" -t ") + quoteArgument(identifier);
            labelText += identifier + QStringLiteral("  ");
        }
        ui->acceptedIdentifierLabel->setText(labelText);
    } else {
        seenIdentifiers.clear();
        acceptedIdentifiers.clear();
        identifierModel->setStringList(QStringList());
        identifierArguments.clear();
        ui->acceptedIdentifierLabel->setText(QString());
    }

    if (realtime)
        ui->numberOfEntriesLabel->setText(tr("Showing <b>0</b> lines"));

    const QString command = commandLine();
    if (connection->isRunning())
        connection->close();
    receivedLength = 0;
    receivedPieces = 0;
    onlyNoEntriesMarker = false;
    connection->run(command);
}

void ShowBootLog::appendToBootLog(const QString &readString)
{
    QPlainTextEdit *view = ui->plainTextEdit;
    const bool firstText = view->document()->isEmpty();
    if (firstText && receivedPieces > 0) {
        // The one line so far was empty and is the empty document's only
        // paragraph, which appending would fill instead of adding a line.
        view->appendPlainText(QLatin1Char('\n') + readString);
    } else {
        view->appendPlainText(readString);
    }
    if (firstText) {
        // Text inserted at the cursor carries it along; keep it at the top,
        // where searches start and the view stays while output arrives.
        QTextCursor top = view->textCursor();
        top.movePosition(QTextCursor::Start);
        view->setTextCursor(top);
    }
    // Every piece is whole lines whose last line feed the runner took off.
    receivedLength += utf8Length(readString) + 1;
    onlyNoEntriesMarker = receivedPieces == 0 && readString == noEntriesMarker;
    ++receivedPieces;
    view->ensureCursorVisible();
    showCounter();

    QStringList found;
    QRegularExpressionMatchIterator matches = identifierPattern().globalMatch(readString);
    while (matches.hasNext()) {
        const QString identifier = matches.next().captured(1);
        if (!seenIdentifiers.contains(identifier)) {
            seenIdentifiers.insert(identifier);
            found << identifier;
        }
    }
    addSeenIdentifiers(found);
}

void ShowBootLog::showCounter()
{
    if (onlyNoEntriesMarker) {
        ui->numberOfEntriesLabel->setText(tr("Showing <b>0</b> lines (0 bytes)"));
        return;
    }
    // Paragraphs, not laid-out lines: the count must not depend on wrapping,
    // and the block count is known without laying anything out. Called once
    // a piece is in, so every paragraph is a line received, empty or not.
    const int lines = ui->plainTextEdit->document()->blockCount();
    ui->numberOfEntriesLabel->setText(
        tr("Showing <b>%1</b> lines (%2 bytes)").arg(lines).arg(receivedLength));
}

void ShowBootLog::addSeenIdentifiers(const QStringList &identifiers)
{
    if (identifiers.isEmpty())
        return;
    const int first = identifierModel->rowCount();
    identifierModel->insertRows(first, identifiers.size());
    for (int i = 0; i < identifiers.size(); ++i)
        identifierModel->setData(identifierModel->index(first + i), identifiers.at(i));
}

void ShowBootLog::acceptIdentifier()
{
    const QStringList words = splitIdentifiers(ui->identifiersLineEdit->text());
    for (const QString &word : words)
        acceptedIdentifiers.insert(word);
    updateBootLog(true);
    ui->identifiersLineEdit->clear();
    ui->identifiersLineEdit->setFocus();
}

void ShowBootLog::on_identifiersLineEdit_returnPressed()
{
    acceptIdentifier();
}

void ShowBootLog::on_closeButton_clicked()
{
    close();
}

void ShowBootLog::on_sinceCheckBox_clicked()
{
    sinceEnabled = !sinceEnabled;
    ui->sinceDateTimeEdit->setEnabled(sinceEnabled);
    updateBootLog(true);
}

void ShowBootLog::on_untilCheckBox_clicked()
{
    untilEnabled = !untilEnabled;
    ui->untilDateTimeEdit->setEnabled(untilEnabled);
    updateBootLog(true);
}

void ShowBootLog::on_sinceDateTimeEdit_dateTimeChanged()
{
    updateBootLog(true);
}

void ShowBootLog::on_untilDateTimeEdit_dateTimeChanged()
{
    on_sinceDateTimeEdit_dateTimeChanged();
}

void ShowBootLog::on_horizontalSlider_sliderMoved(int position)
{
    priority = position;
    updateBootLog(true);
}

void ShowBootLog::on_horizontalSlider_valueChanged(int value)
{
    on_horizontalSlider_sliderMoved(value);
}

void ShowBootLog::on_filterButton_clicked()
{
    acceptIdentifier();
    ui->identifiersLineEdit->clear();
    updateBootLog(true);
}

void ShowBootLog::on_clearButton_clicked()
{
    ui->acceptedIdentifierLabel->setText(QString());
    ui->identifiersLineEdit->clear();
    acceptedIdentifiers.clear();
    updateBootLog(false);
}

void ShowBootLog::on_escape_keyshortcut_triggered()
{
    if (ui->identifiersLineEdit->hasFocus())
        on_clearButton_clicked();
    else if (ui->findLineEdit->hasFocus() || ui->useRegexpCheckBox->hasFocus()
             || ui->ignoreCaseCheckBox->hasFocus())
        ui->findBox->hide();
}

void ShowBootLog::on_find_keyshortcut_triggered()
{
    ui->findBox->show();
    ui->findLineEdit->setFocus();
}

void ShowBootLog::on_findLineEdit_returnPressed()
{
    ui->findStatusLabel->setText(QString());
    ui->findStatusLabel->setStyleSheet(QStringLiteral("color: #000;"));

    const bool ignoreCase = ui->ignoreCaseCheckBox->isChecked();
    const QTextDocument::FindFlags flags
        = ignoreCase ? QTextDocument::FindFlags() : QTextDocument::FindCaseSensitively;

    if (ui->useRegexpCheckBox->isChecked()) {
        const QRegExp expression(ui->findLineEdit->text(),
                                 ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive,
                                 QRegExp::RegExp);
        execute_find(expression, flags);
    } else {
        execute_find(ui->findLineEdit->text(), flags);
    }
}

void ShowBootLog::execute_find(const QRegExp &expression, QTextDocument::FindFlags flags)
{
    if (!expression.isValid()) {
        ui->findStatusLabel->setText(tr("Invalid RegExp!"));
        ui->findStatusLabel->setStyleSheet(QStringLiteral("color: #F00;"));
        return;
    }
    if (ui->plainTextEdit->find(expression, flags))
        return;
    QTextCursor start = ui->plainTextEdit->textCursor();
    start.movePosition(QTextCursor::Start);
    ui->plainTextEdit->setTextCursor(start);
    ui->findStatusLabel->setText(tr("Search started from the beginning"));
    if (!ui->plainTextEdit->find(expression, flags)) {
        ui->findStatusLabel->setText(tr("Not found"));
        ui->findStatusLabel->setStyleSheet(QStringLiteral("color: #F00;"));
    }
}

void ShowBootLog::execute_find(const QString &text, QTextDocument::FindFlags flags)
{
    if (ui->plainTextEdit->find(text, flags))
        return;
    QTextCursor start = ui->plainTextEdit->textCursor();
    start.movePosition(QTextCursor::Start);
    ui->plainTextEdit->setTextCursor(start);
    ui->findStatusLabel->setText(tr("Search started from the beginning"));
    if (!ui->plainTextEdit->find(text, flags)) {
        ui->findStatusLabel->setText(tr("Not found"));
        ui->findStatusLabel->setStyleSheet(QStringLiteral("color: #F00;"));
    }
}

void ShowBootLog::on_plainTextEdit_selectionChanged()
{
    ui->exportSelectionButton->setVisible(ui->plainTextEdit->textCursor().hasSelection());
}

void ShowBootLog::on_exportButton_clicked()
{
    exportText(tr("Export filtered journal entries"), QString(), true);
}

void ShowBootLog::on_exportSelectionButton_clicked()
{
    // Taken now: output arriving while the dialog is open may move it.
    exportText(tr("Export selected journal entries"),
               ui->plainTextEdit->textCursor().selectedText(), false);
}

void ShowBootLog::exportText(const QString &caption, const QString &selection, bool wholeView)
{
    const QString fileName = QFileDialog::getSaveFileName(this, caption);
    if (fileName.isEmpty())
        return;
    // The whole text is taken after the dialog, so it holds what arrived
    // while the dialog was open.
    const QString text = wholeView ? ui->plainTextEdit->document()->toRawText() : selection;
    const QByteArray bytes = withLineFeeds(text).toLocal8Bit();
    QString error;
    if (!writeToExportFile(fileName, bytes.constData(), &error)) {
        QMessageBox::warning(this, tr("Export failed"),
                             tr("The journal could not be written to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(fileName), error));
    }
}

bool writeToExportFile(const QString &fileName, const char *data, QString *errorString)
{
    if (fileName.isEmpty())
        return true;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    const qint64 length = qint64(std::strlen(data));
    if (file.write(data, length) != length || !file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
