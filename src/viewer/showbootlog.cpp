#include "viewer/showbootlog.h"
#include "ui_showbootlog.h"

#include "desktop/checkedsavefile.h"
#include "desktop/plaintextguard.h"
#include "desktop/rememberedstate.h"
#include "desktop/screenfit.h"
#include "desktop/statuscolour.h"
#include "journal/entrylocator.h"
#include "journal/sgrdecoder.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/journalsource.h"
#include "run/pendingwait.h"
#include "run/sidecommand.h"
#include "text/logview.h"
#include "text/sgrpalette.h"
#include "viewer/entrydetailsdialog.h"
#include "viewer/machinefilter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QRegExp>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QStyle>
#include <QTextCodec>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:00");

const QString geometryKey = QStringLiteral("Viewer/geometry");
const QString priorityKey = QStringLiteral("Viewer/priority");

// The time bound as journalctl parses it: in ASCII digits, whatever digits
// the user's locale writes.
QString timeBound(const QDateTime &dateTime)
{
    return QLocale::c().toString(dateTime, dateTimeFormat);
}

// Between a window's own title or header and the host and journal it shows.
const QString sourceSeparator = QStringLiteral(" \u2014 ");

// What journalctl prints instead of entries when the query matches none.
const QLatin1String noEntriesMarker("-- No entries --");

// How far into a line its time stamp, host name and identifier may reach.
// Beyond it lies message text, which the identifier scan never reads, so
// that a long line costs it no more than a short one.
constexpr int identifierSearchLength = 512;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Where the time stamp "hh:mm:ss " of a line of short output ends, or -1.
// The month and day before it are written in the words of journalctl's
// locale, so only the clock time is looked for.
int endOfTimeStamp(QStringView line)
{
    const int colon = int(line.indexOf(QLatin1Char(':')));
    if (colon < 2 || colon + 6 >= line.size())
        return -1;
    if (!isDigit(line[colon - 2]) || !isDigit(line[colon - 1]) || !isDigit(line[colon + 1])
        || !isDigit(line[colon + 2]) || line[colon + 3] != QLatin1Char(':')
        || !isDigit(line[colon + 4]) || !isDigit(line[colon + 5])
        || line[colon + 6] != QLatin1Char(' '))
        return -1;
    return colon + 7;
}

// The identifier field of one line, "sshd" of "sshd[42]", as a view into
// the line; empty when the line has none.
QStringView identifierField(QStringView line)
{
    if (line.size() > identifierSearchLength)
        line = line.left(identifierSearchLength);
    // Continuation lines of a multi-line message are indented; journalctl's
    // own remarks ("-- Boot ... --", "-- No entries --") begin with dashes.
    if (line.isEmpty() || line[0].isSpace() || line.startsWith(QLatin1String("--")))
        return {};
    int start = endOfTimeStamp(line);
    if (start < 0)
        return {};
    // The host name comes next, unless the entry has none: a host name
    // holds neither a colon nor a bracket, which end the identifier field.
    const int blank = int(line.indexOf(QLatin1Char(' '), start));
    if (blank < 0)
        return {};
    const QStringView host = line.mid(start, blank - start);
    if (std::none_of(host.begin(), host.end(),
                     [](QChar c) { return c == QLatin1Char(':') || c == QLatin1Char('['); }))
        start = blank + 1;
    // The first ": " after it; looked for by its colon, which is far
    // cheaper than a search for the two characters.
    int end = start;
    for (;;) {
        end = int(line.indexOf(QLatin1Char(':'), end));
        if (end < 0)
            return {};
        if (end + 1 < line.size() && line[end + 1] == QLatin1Char(' '))
            break;
        ++end;
    }
    if (end <= start)
        return {};
    QStringView field = line.mid(start, end - start);
    if (field.endsWith(QLatin1Char(']'))) {
        const int bracket = int(field.lastIndexOf(QLatin1Char('[')));
        const QStringView pid = field.mid(bracket + 1, field.size() - bracket - 2);
        if (bracket > 0 && !pid.isEmpty()
            && std::all_of(pid.begin(), pid.end(), [](QChar c) { return isDigit(c); }))
            field = field.left(bracket);
    }
    // The identifier box takes blank-separated words, so a name with a
    // blank could not be chosen as a filter.
    if (std::any_of(field.begin(), field.end(), [](QChar c) { return c.isSpace(); }))
        return {};
    return field;
}

} // namespace

ShowBootLog::ShowBootLog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ShowBootLog)
    , connection(nullptr)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);

    LogView *view = ui->plainTextEdit;
    applyViewFont();
    applyColourFormats();
    // A new palette (a dark theme chosen while the viewer is open) needs
    // colours of its own.
    view->installEventFilter(this);
    connect(view, &LogView::lineDoubleClicked, this, &ShowBootLog::showEntryDetails);
    connect(view, &LogView::contextMenuAboutToShow, this, &ShowBootLog::addDetailsAction);

    search = new StoreSearch(this);
    connect(search, &StoreSearch::finished, this, &ShowBootLog::searchDone);
    searchProgressTimer = new QTimer(this);
    connect(searchProgressTimer, &QTimer::timeout, this, [this] {
        searchProgressTimer->setInterval(counterIntervalMs);
        StatusColour::apply(ui->findStatusLabel, StatusColour::Kind::Normal);
        ui->findStatusLabel->setText(
            tr("Searching\u2026 %1 %  (Esc stops)").arg(int(search->progress() * 100)));
    });

    counterTimer = new QTimer(this);
    counterTimer->setSingleShot(true);
    counterTimer->setInterval(counterIntervalMs);
    connect(counterTimer, &QTimer::timeout, this, [this] {
        if (counterStale)
            showCounter();
    });

    const auto makeCompleter = [this](QStringListModel *model, QLineEdit *box) {
        auto *completer = new QCompleter(model, this);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        box->setCompleter(completer);
        // Return and Escape reach the open list before its completer sees
        // them.
        completer->popup()->installEventFilter(this);
        return completer;
    };
    identifierModel = new QStringListModel(this);
    identifierCompleter = makeCompleter(identifierModel, ui->identifiersLineEdit);
    unitModel = new QStringListModel(this);
    unitCompleter = makeCompleter(unitModel, ui->unitsLineEdit);
    // Queued, so the box is emptied after the completer has written the
    // chosen entry into it.
    connect(identifierCompleter, QOverload<const QString &>::of(&QCompleter::activated), this,
            &ShowBootLog::acceptChosenIdentifier, Qt::QueuedConnection);
    connect(unitCompleter, QOverload<const QString &>::of(&QCompleter::activated), this,
            &ShowBootLog::acceptChosenUnit, Qt::QueuedConnection);
    machineFilter = new MachineFilter(ui->acceptedMachineLabel, ui->machinesLineEdit,
                                      ui->machineFilterButton, ui->machineClearButton, this);
    connect(machineFilter, &MachineFilter::changed, this, [this] { updateBootLog(true); });
    connect(machineFilter, &MachineFilter::listed, this, &ShowBootLog::showNotice);
}

ShowBootLog::ShowBootLog(QWidget *parent, bool completeJournal, bool realtime, bool reverse,
                         const QString &bootNumber, Connection *connection)
    : ShowBootLog(parent)
{
    this->connection = connection;
    machineFilter->setConnection(connection);
    connect(connection, &Connection::connectionDataAvailable, this, &ShowBootLog::appendToBootLog);
    connect(connection, &Connection::connectionStatusAvailable, this, &ShowBootLog::showStatus);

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

    // Two viewers of two hosts or journals must not look alike.
    const QString source = connection->sourceName();
    if (!source.isEmpty())
        setWindowTitle(tr("Tavrin: Show journal entries") + sourceSeparator + source);

    this->bootNumber = bootNumber;
    this->completeJournal = completeJournal;
    this->realtime = realtime;
    this->reverse = reverse;

    // Before the first query, which takes the remembered priority.
    RememberedState::restoreGeometry(this, geometryKey);
    priority = RememberedState::number(priorityKey, 0, 7, priority);
    {
        const QSignalBlocker blockSlider(ui->horizontalSlider);
        ui->horizontalSlider->setValue(priority);
    }
    RememberedState::keep(ui->ignoreCaseCheckBox, QStringLiteral("Viewer/ignoreCase"));
    RememberedState::keep(ui->useRegexpCheckBox, QStringLiteral("Viewer/useRegexp"));
    RememberedState::keep(ui->colorsCheckBox, QStringLiteral("Viewer/colours"));
    RememberedState::keep(ui->fixedFontCheckBox, QStringLiteral("Viewer/fixedFont"));
    applyViewFont();

    {
        // The first query starts below; queries for these two settings would
        // only be killed again at once.
        const QSignalBlocker blockSince(ui->sinceDateTimeEdit);
        const QSignalBlocker blockUntil(ui->untilDateTimeEdit);
        const QDateTime now = QDateTime::currentDateTime();
        ui->sinceDateTimeEdit->setDateTime(now.addSecs(-60));
        ui->untilDateTimeEdit->setDateTime(now);
    }

    updateBootLog(false);
}

ShowBootLog::~ShowBootLog()
{
    search->cancel();
    if (connection) {
        RememberedState::saveGeometry(this, geometryKey);
    }
    // A followed query would otherwise run on after the viewer is gone. A
    // remote command may still be waiting to start, so it is always stopped.
    if (connection && (connection->isRemote() || connection->isRunning()))
        connection->close();
    delete ui;
}

QString ShowBootLog::quoteArgument(const QString &argument)
{
    return JournalSource::quoteArgument(argument);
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

QString ShowBootLog::identifierOfLine(QStringView line)
{
    return identifierField(line).toString();
}

QString ShowBootLog::commandLine() const
{
    QString command;
    if (followsJournal())
        command = QStringLiteral("-f --no-tail -p ") + QString::number(priority);
    else
        command = QStringLiteral("-a -p ") + QString::number(priority);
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
    for (const QString &unit : acceptedUnits)
        command += QStringLiteral(" -u ") + quoteArgument(unit);
    if (!messagePattern.isEmpty())
        command += QStringLiteral(" -g ")
            + quoteArgument(messageFilterPattern(messagePattern, hideMatching));
    command += machineFilter->arguments();
    return journalSource().command(command);
}

JournalSource ShowBootLog::journalSource() const
{
    return connection ? connection->journalSource() : JournalSource();
}

QString ShowBootLog::unitListCommand() const
{
    // A journalctl that lists a field's values from the whole journal
    // whatever -b says (systemd 252 does) still gives a list that serves.
    QString options = QStringLiteral("-F _SYSTEMD_UNIT");
    if (!completeJournal) {
        options += QStringLiteral(" -b");
        if (!bootNumber.isEmpty())
            options += QLatin1Char(' ') + quoteArgument(bootNumber);
    }
    return journalSource().command(options);
}

QString ShowBootLog::messageFilterPattern(const QString &pattern, bool hideMatching)
{
    if (!hideMatching)
        return pattern;
    // A message that has no match anywhere: at its start, a look-ahead
    // that fails wherever the pattern matches. The look-ahead's dot takes
    // line feeds too, so a match on a later line of the message counts,
    // while the pattern inside keeps its own meaning of the dot. Only
    // groups that capture nothing are added, so back references keep their
    // numbers, and no capital letter, so journalctl's rule that a pattern
    // in lower case matches any case holds as it does for the pattern.
    //
    // A pattern that is no regular expression on its own goes as it is,
    // for journalctl to reject in its own words: wrapped, its parentheses
    // could pair with the added ones and make it valid.
    if (!QRegularExpression(pattern).isValid())
        return pattern;
    return QStringLiteral("^(?!(?s:.*?)(?:") + pattern + QStringLiteral("))");
}

void ShowBootLog::setPriority(int priority)
{
    // Not the user's choice: the next viewer opens with the remembered one.
    {
        const QSignalBlocker blockSlider(ui->horizontalSlider);
        ui->horizontalSlider->setValue(priority);
    }
    if (ui->horizontalSlider->value() == this->priority)
        return;
    this->priority = ui->horizontalSlider->value();
    updateBootLog(true);
}

bool ShowBootLog::followsJournal() const
{
    return realtime && !completeJournal;
}

void ShowBootLog::showHeader()
{
    QString header;
    if (completeJournal) {
        header = tr("Complete systemd journal");
    } else if (!realtime) {
        header = tr("Showing journal of boot #") + bootNumber;
    } else {
        switch (following) {
        case Following::Yes:
            header = tr("Showing journal of the current boot  (realtime following enabled)");
            break;
        case Following::Paused:
            header = tr("Showing journal of the current boot  (following paused: the host does "
                        "not answer)");
            break;
        case Following::Lost:
            header = tr("Showing journal of the current boot  (following stopped: no connection)");
            break;
        case Following::Ended:
            header
                = tr("Showing journal of the current boot  (following stopped: journalctl ended)");
            break;
        }
    }
    const QString source = connection ? connection->sourceName() : QString();
    if (!source.isEmpty())
        header += sourceSeparator + source;
    ui->label->setText(header);
}

void ShowBootLog::updateBootLog(bool keepIdentifiers)
{
    LogView *view = ui->plainTextEdit;
    // The result of a find in the old text would select in the new one.
    if (search->isRunning()) {
        stopSearch();
        ui->findStatusLabel->clear();
        emit searchFinished();
    }
    // The counter keeps the final figures of the query before until the
    // first piece of the new one, or is reset below; either way no figures
    // of the old text may come after this.
    if (counterStale)
        showCounter();
    counterTimer->stop();
    view->clear();
    // A query may have switched to breaking lines anywhere for its long
    // lines; the next one starts with the usual wrapping at word boundaries.
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A followed journal shows its newest entries; any other starts at the top.
    view->setFollowsEnd(followsJournal());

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

    // What was said about the query before does not hold for the new one.
    queryNotice.clear();
    queryFailed = false;
    unitListNotice.clear();
    showNotice();
    following = Following::Yes;
    showHeader();

    const QString command = commandLine();
    if (connection->isRunning())
        connection->close();
    receivedLength = 0;
    receivedPieces = 0;
    onlyNoEntriesMarker = false;
    // The lines a lookup counts its entry's look-alikes in are gone.
    for (const QPointer<EntryDetailsDialog> &dialog : qAsConst(detailsDialogs)) {
        if (dialog)
            dialog->cancelLookup(tr("the view was filled anew by another query."));
    }
    detailsDialogs.clear();
    // Only the viewer's own query is coloured: the boot list, the disk usage
    // and every list of values are read as plain text. With colours
    // journalctl also looks for hyperlinks to write, which costs it a
    // quarter more time on a large journal and gives short output nothing.
    queryColoured = ui->colorsCheckBox->isChecked();
    connection->run(command,
                    queryColoured ? QStringList { QStringLiteral("SYSTEMD_COLORS=16"),
                                                  QStringLiteral("SYSTEMD_URLIFY=0") }
                                  : QStringList());
    emit queryStarted(command);
    // Once per viewer, after the query has started; again only after the
    // list could not be read, which a restart may have mended.
    if (!unitsKnown && unitList == nullptr)
        fetchUnits();
    // A journal folder or files may hold many machines: their list is asked
    // for at once. The system journal's, seldom more than this machine, only
    // once the machine box is used.
    if (!journalSource().isSystem())
        machineFilter->fetch();
}

void ShowBootLog::appendToBootLog(const QString &readString)
{
    const QString text = appendPiece(readString);

    // Every piece is whole lines whose last line feed the runner took off:
    // the store counts a line feed after every line.
    receivedLength = ui->plainTextEdit->store().byteCount();
    onlyNoEntriesMarker = receivedPieces == 0 && text == noEntriesMarker;
    ++receivedPieces;
    counterChanged();
}

QString ShowBootLog::appendPiece(const QString &piece)
{
    LogView *view = ui->plainTextEdit;
    SgrDecoder::Result decoded;
    if (queryColoured)
        decoded = SgrDecoder::decode(piece);
    const QString &text = queryColoured ? decoded.text : piece;
    if (scanPiece(text) > longLineLength && view->wordWrapMode() != QTextOption::WrapAnywhere)
        view->setWordWrapMode(QTextOption::WrapAnywhere);
    // The view stays where the user put it, or at the end it follows.
    const qint64 first = view->appendText(text);
    if (decoded.runs.isEmpty() && decoded.lineStyles.isEmpty())
        return text;

    for (const SgrDecoder::LineStyle &style : qAsConst(decoded.lineStyles))
        view->setLineAttributes(first + style.line, quint8(colouredLine | style.style));
    // Each run reaches to the next of its line or to the line's end, which
    // is found walking the piece once.
    const QVector<SgrDecoder::Run> &runs = decoded.runs;
    int lineNumber = 0;
    int lineStart = 0;
    QVector<LineStore::Span> spans;
    for (int i = 0; i < runs.size(); ++i) {
        const SgrDecoder::Run &run = runs.at(i);
        while (lineNumber < run.line) {
            lineStart = int(text.indexOf(QLatin1Char('\n'), lineStart)) + 1;
            ++lineNumber;
        }
        const bool lastOfLine = i + 1 == runs.size() || runs.at(i + 1).line != run.line;
        int end = 0;
        if (lastOfLine) {
            const int lineFeed = int(text.indexOf(QLatin1Char('\n'), lineStart));
            end = (lineFeed < 0 ? int(text.size()) : lineFeed) - lineStart;
        } else {
            end = runs.at(i + 1).column;
        }
        if (run.style != 0)
            spans.append({ run.column, end - run.column, run.style });
        if (lastOfLine) {
            view->setLineSpans(first + run.line, spans);
            spans.clear();
        }
    }
    return text;
}

int ShowBootLog::scanPiece(const QString &piece)
{
    QStringList found;
    int longest = 0;
    const QStringView text(piece);
    int start = 0;
    while (start <= text.size()) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(text.size());
        longest = qMax(longest, end - start);
        const QStringView field = identifierField(text.mid(start, end - start));
        if (!field.isEmpty()) {
            // Looked up without a copy; only a new identifier is copied.
            const QString candidate = QString::fromRawData(field.data(), int(field.size()));
            if (!seenIdentifiers.contains(candidate)) {
                const QString identifier = field.toString();
                seenIdentifiers.insert(identifier);
                found << identifier;
            }
        }
        start = end + 1;
    }
    addSeenIdentifiers(found);
    return longest;
}

void ShowBootLog::counterChanged()
{
    counterStale = true;
    if (counterTimer->isActive())
        return;
    if (!sinceCounterShown.isValid() || sinceCounterShown.elapsed() >= counterIntervalMs)
        showCounter();
    // A burst of pieces shows its figures when the interval is over.
    counterTimer->start();
}

void ShowBootLog::showCounter()
{
    counterStale = false;
    sinceCounterShown.start();
    if (onlyNoEntriesMarker) {
        ui->numberOfEntriesLabel->setText(tr("Showing <b>0</b> lines (0 bytes)"));
        return;
    }
    // Paragraphs, not laid-out lines: the count must not depend on wrapping,
    // and the block count is known without laying anything out. Called once
    // a piece is in, so every paragraph is a line received, empty or not.
    const qint64 lines = ui->plainTextEdit->lineCount();
    ui->numberOfEntriesLabel->setText(
        tr("Showing <b>%1</b> lines (%2 bytes)").arg(lines).arg(receivedLength));
}

void ShowBootLog::showNotice()
{
    // The list of units often fails for the same reason as the query: the
    // reason is then told once.
    QStringList parts;
    if (!queryNotice.isEmpty())
        parts << queryNotice;
    if (!unitListNotice.isEmpty()) {
        if (!queryNotice.startsWith(unitListNotice))
            parts << unitListNotice;
        parts << tr("The units of this journal could not be listed for the unit filter.");
    }
    const QString machineListNotice = machineFilter->listNotice();
    if (!machineListNotice.isEmpty()) {
        if (!queryNotice.startsWith(machineListNotice) && machineListNotice != unitListNotice)
            parts << machineListNotice;
        parts << tr("The machines of this journal could not be listed for the machine filter.");
    }
    const QString notice = parts.join(QLatin1Char('\n'));
    ui->noticeLabel->setText(notice);
    StatusColour::apply(ui->noticeLabel,
                        queryFailed || !unitListNotice.isEmpty() || !machineListNotice.isEmpty()
                            ? StatusColour::Kind::Warning
                            : StatusColour::Kind::Normal);
    ui->noticeLabel->setVisible(!notice.isEmpty());
}

void ShowBootLog::fetchUnits()
{
    unitList = connection->runBeside(unitListCommand(), this);
    connect(unitList, &SideCommand::finished, this, &ShowBootLog::unitsArrived);
}

void ShowBootLog::unitsArrived()
{
    const CommandStatus status = unitList->status();
    if (status.failed()) {
        // journalctl's own words say why; how it ended is what the query
        // tells of itself.
        unitListNotice = status.errorOutput().isEmpty() ? status.notice() : status.errorOutput();
        qDebug().noquote() << "Unit list:" << status.notice();
        showNotice();
    } else {
        QStringList units = unitList->output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        units.sort();
        unitModel->setStringList(units);
        unitsKnown = true;
    }
    unitList->deleteLater();
    unitList = nullptr;
}

void ShowBootLog::showStatus(const CommandStatus &reported)
{
    CommandStatus status = reported;
    // With colours journalctl colours its own messages on standard error too.
    if (queryColoured)
        status.setErrorOutput(SgrDecoder::decode(status.errorOutput()).text);
    queryNotice = status.notice();
    queryFailed = status.failed();
    showNotice();
    if (!queryNotice.isEmpty())
        qDebug() << "Journal query:" << queryNotice;

    if (status.state() == CommandStatus::State::HostSilent)
        following = Following::Paused;
    else if (status.state() == CommandStatus::State::ConnectionLost)
        following = Following::Lost;
    else if (status.hasEnded())
        following = Following::Ended;
    else
        following = Following::Yes;
    showHeader();

    // No more output comes: the figures shown are the final ones.
    if (status.hasEnded() && counterStale) {
        counterTimer->stop();
        showCounter();
    }
}

bool ShowBootLog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && watched == ui->plainTextEdit)
        applyColourFormats();
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        for (QCompleter *completer : { identifierCompleter, unitCompleter }) {
            if (watched == completer->popup()) {
                const bool taken
                    = completionKey(completer, key, [this, completer](const QString &text) {
                          if (completer == unitCompleter)
                              acceptChosenUnit(text);
                          else
                              acceptChosenIdentifier(text);
                      });
                return taken || QDialog::eventFilter(watched, event);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool ShowBootLog::completionKey(QCompleter *completer, const QKeyEvent *key,
                                const std::function<void(const QString &)> &accept)
{
    QAbstractItemView *popup = completer->popup();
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
        accept(chosen.data(completer->completionRole()).toString());
        return true;
    }
    return false;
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

void ShowBootLog::acceptWords(const QString &text)
{
    const QStringList words = splitIdentifiers(text);
    for (const QString &word : words)
        acceptedIdentifiers.insert(word);
    updateBootLog(true);
    ui->identifiersLineEdit->clear();
    ui->identifiersLineEdit->setFocus();
}

void ShowBootLog::acceptIdentifier()
{
    acceptWords(ui->identifiersLineEdit->text());
}

void ShowBootLog::acceptChosenIdentifier(const QString &text)
{
    // An entry chosen from the list is taken as it is offered, whatever the
    // box holds beside it.
    if (!text.isEmpty())
        acceptWords(text);
}

void ShowBootLog::on_identifiersLineEdit_returnPressed()
{
    acceptIdentifier();
}

void ShowBootLog::applyViewFont()
{
    // Columns of time stamps, hosts and identifiers line up only in a
    // fixed-width font.
    QFont viewFont = font();
    if (ui->fixedFontCheckBox->isChecked()) {
        viewFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A platform without a theme of its own answers with its general
        // font; fontconfig's "monospace" is the fixed one there.
        if (!QFontInfo(viewFont).fixedPitch()) {
            viewFont.setFamily(QStringLiteral("monospace"));
            viewFont.setStyleHint(QFont::TypeWriter);
            viewFont.setFixedPitch(true);
        }
    }
    // Journal text is in scripts that need no shaping nearly always; leaving
    // it out halves the cost of laying lines out, which long lines show most.
    viewFont.setStyleStrategy(QFont::PreferNoShaping);
    ui->plainTextEdit->setFont(viewFont);
}

void ShowBootLog::applyColourFormats()
{
    LogView *view = ui->plainTextEdit;
    const QPalette palette = view->palette();
    for (int style = 1; style <= SgrDecoder::StyleMask; ++style)
        view->setAttributeFormat(quint8(style), SgrPalette::format(quint8(style), palette));
}

void ShowBootLog::on_colorsCheckBox_clicked()
{
    updateBootLog(true);
}

void ShowBootLog::on_fixedFontCheckBox_clicked()
{
    applyViewFont();
}

void ShowBootLog::addDetailsAction(QMenu *menu, qint64 line)
{
    // Below the text and on journalctl's own lines there is nothing to offer.
    if (line >= 0 && line < ui->plainTextEdit->lineCount() && !mayHaveDetails(line))
        return;
    menu->addSeparator();
    QAction *details = menu->addAction(tr("Show entry details…"));
    details->setEnabled(connection && line >= 0 && line < ui->plainTextEdit->lineCount());
    connect(details, &QAction::triggered, this, [this, line] { showEntryDetails(line); });
}

bool ShowBootLog::mayHaveDetails(qint64 line) const
{
    if (line < 0 || line >= ui->plainTextEdit->lineCount())
        return false;
    // journalctl marks a new boot, or that nothing matched, with a line of
    // its own: "-- Boot 1a2b… --", "-- No entries --".
    const QString text = ui->plainTextEdit->store().lineText(int(line));
    return !(text.startsWith(QLatin1String("-- ")) && text.endsWith(QLatin1String(" --")));
}

qint64 ShowBootLog::entryFirstLine(qint64 line) const
{
    // A continuation line of a multi-line message starts with a blank.
    const auto continues = [this](qint64 index) {
        const QString text = ui->plainTextEdit->store().lineText(int(index));
        return !text.isEmpty() && (text[0] == QLatin1Char(' ') || text[0] == QLatin1Char('\t'));
    };
    qint64 first = line;
    while (first > 0 && continues(first))
        --first;
    return continues(first) ? line : first;
}

EntryDetailsDialog *ShowBootLog::showEntryDetails(qint64 line)
{
    LogView *view = ui->plainTextEdit;
    if (!connection || !mayHaveDetails(line))
        return nullptr;
    // The dialog owns the commands of its lookup: closing it stops them.
    auto owner = std::make_shared<QPointer<QObject>>();
    const EntryLocator::Runner runner
        = [this, owner](const QString &command, const EntryLocator::Done &done) {
              if (!*owner)
                  return;
              SideCommand *side = connection->runBeside(command, owner->data(), detailsLimitMs,
                                                        EntryLocator::outputLimit);
              connect(side, &SideCommand::finished, side, [side, done] {
                  done(side->output(), side->outputTruncated(), side->status());
                  side->deleteLater();
              });
          };
    auto *dialog = new EntryDetailsDialog(runner, this);
    *owner = dialog;
    const EntryLocator::LineSource lines
        = [view](int index) { return view->store().lineText(index); };
    const EntryLocator::Target target
        = EntryLocator::targetAt(lines, int(view->lineCount()), int(line));
    // The heading names the entry by its first line, also for a click on
    // one of its continuation lines.
    dialog->lookUp(view->store().lineText(int(entryFirstLine(line))), target, commandLine(),
                   reverse, lines);
    detailsDialogs.removeAll(nullptr);
    detailsDialogs << dialog;
    dialog->show();
    return dialog;
}

void ShowBootLog::acceptUnitWords(const QString &text)
{
    for (const QString &unit : splitIdentifiers(text)) {
        if (!acceptedUnits.contains(unit))
            acceptedUnits << unit;
    }
    QString labelText;
    for (const QString &unit : qAsConst(acceptedUnits))
        labelText += unit + QStringLiteral("  ");
    ui->acceptedUnitLabel->setText(labelText);
    updateBootLog(true);
    ui->unitsLineEdit->clear();
    ui->unitsLineEdit->setFocus();
}

void ShowBootLog::acceptUnits()
{
    acceptUnitWords(ui->unitsLineEdit->text());
}

void ShowBootLog::acceptChosenUnit(const QString &text)
{
    // Taken as it is offered, whatever the box holds beside it.
    if (!text.isEmpty())
        acceptUnitWords(text);
}

void ShowBootLog::on_unitsLineEdit_returnPressed()
{
    acceptUnits();
}

void ShowBootLog::on_unitFilterButton_clicked()
{
    acceptUnits();
}

void ShowBootLog::on_unitClearButton_clicked()
{
    acceptedUnits.clear();
    ui->acceptedUnitLabel->clear();
    ui->unitsLineEdit->clear();
    updateBootLog(true);
}

void ShowBootLog::acceptMessageFilter()
{
    messagePattern = ui->messageLineEdit->text();
    hideMatching = ui->hideMatchingCheckBox->isChecked();
    updateBootLog(true);
}

void ShowBootLog::on_messageLineEdit_returnPressed()
{
    acceptMessageFilter();
}

void ShowBootLog::on_hideMatchingCheckBox_clicked()
{
    // The box belongs to the filter: the text it applies to is taken with
    // it. With no pattern before or now there is nothing to restart.
    if (messagePattern.isEmpty() && ui->messageLineEdit->text().isEmpty()) {
        hideMatching = ui->hideMatchingCheckBox->isChecked();
        return;
    }
    acceptMessageFilter();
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
    RememberedState::setValue(priorityKey, priority);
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
    QAbstractItemView *popup = identifierCompleter->popup();
    QAbstractItemView *unitPopup = unitCompleter->popup();
    if (search->isRunning()) {
        stopSearch();
        ui->findStatusLabel->setText(tr("Search stopped"));
        StatusColour::apply(ui->findStatusLabel, StatusColour::Kind::Normal);
        emit searchFinished();
    } else if (popup->isVisible())
        popup->hide();
    else if (unitPopup->isVisible())
        unitPopup->hide();
    else if (machineFilter->closeList()) {
        // Closing the list was all.
    } else if (ui->identifiersLineEdit->hasFocus())
        on_clearButton_clicked();
    else if (ui->unitsLineEdit->hasFocus())
        on_unitClearButton_clicked();
    else if (ui->machinesLineEdit->hasFocus())
        machineFilter->clear();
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
    StatusColour::apply(ui->findStatusLabel, StatusColour::Kind::Normal);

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
    StoreSearch::Query query;
    query.text = expression.pattern();
    query.sensitivity
        = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
    query.regularExpression = true;
    if (!expression.isValid() || !StoreSearch::isValid(query)) {
        ui->findStatusLabel->setText(tr("Invalid RegExp!"));
        StatusColour::apply(ui->findStatusLabel, StatusColour::Kind::Warning);
        emit searchFinished();
        return;
    }
    startSearch(query);
}

void ShowBootLog::execute_find(const QString &text, QTextDocument::FindFlags flags)
{
    StoreSearch::Query query;
    query.text = text;
    query.sensitivity
        = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
    startSearch(query);
}

bool ShowBootLog::isSearching() const
{
    return search->isRunning();
}

void ShowBootLog::startSearch(const StoreSearch::Query &query)
{
    LogView *view = ui->plainTextEdit;
    // From the end of the selection, which is where the last match ended.
    search->start(view->snapshot(), view->selectionEnd(), query);
    searchProgressTimer->start(searchProgressDelayMs);
}

void ShowBootLog::stopSearch()
{
    search->cancel();
    searchProgressTimer->stop();
}

void ShowBootLog::searchDone(const StoreSearch::Result &result)
{
    searchProgressTimer->stop();
    LogView *view = ui->plainTextEdit;
    if (result.found) {
        ui->findStatusLabel->setText(result.wrapped ? tr("Search started from the beginning")
                                                    : QString());
        StatusColour::apply(ui->findStatusLabel, StatusColour::Kind::Normal);
        view->setSelection(result.start, result.end);
        view->ensureVisible(result.start, result.end);
        // The user went to the match: the view stays there while more
        // output arrives, unless the match lies at the end.
        view->setFollowsEnd(view->isAtEnd());
    } else {
        view->setCursorPosition(LineStore::Position());
        ui->findStatusLabel->setText(tr("Not found"));
        StatusColour::apply(ui->findStatusLabel, StatusColour::Kind::Warning);
    }
    emit searchFinished();
}

void ShowBootLog::on_plainTextEdit_selectionChanged()
{
    ui->exportSelectionButton->setVisible(ui->plainTextEdit->hasSelection());
}

void ShowBootLog::on_exportButton_clicked()
{
    exportText(tr("Export filtered journal entries"), {}, {}, {}, true);
}

void ShowBootLog::on_exportSelectionButton_clicked()
{
    // Taken now: output arriving while the dialog is open may move it. The
    // chunks keep the selected text even if the view should be emptied.
    LogView *view = ui->plainTextEdit;
    exportText(tr("Export selected journal entries"), view->snapshot(), view->selectionStart(),
               view->selectionEnd(), false);
}

void ShowBootLog::exportText(const QString &caption, const LineStore::ChunkList &chunks,
                             LineStore::Position from, LineStore::Position to, bool wholeView)
{
    const QString fileName = QFileDialog::getSaveFileName(this, caption);
    if (fileName.isEmpty())
        return;
    LineStore::ChunkList parts = chunks;
    if (wholeView) {
        // Taken after the dialog, so it holds what arrived while the dialog
        // was open.
        LogView *view = ui->plainTextEdit;
        parts = view->snapshot();
        from = LineStore::Position();
        to = view->lineCount() > 0
            ? LineStore::Position { view->lineCount() - 1, std::numeric_limits<int>::max() }
            : LineStore::Position();
    }

    // Written on a thread of its own: a large journal takes the disk
    // seconds. The job holds all it uses, since a cancelled wait leaves the
    // thread to end by itself.
    struct Job
    {
        QString fileName;
        LineStore::ChunkList parts;
        LineStore::Position from;
        LineStore::Position to;
        std::atomic<bool> stop { false };
        bool saved = false;
        QString error;
    };
    auto job = std::make_shared<Job>();
    job->fileName = fileName;
    job->parts = std::move(parts);
    job->from = from;
    job->to = to;
    // The store's bytes are UTF-8; another locale gets them converted.
    const bool utf8Locale = QTextCodec::codecForLocale()->mibEnum() == 106;
    const PendingWait::Outcome outcome = PendingWait::run(
        tr("Exporting the journal\u2026"), exportLimitMs,
        [job, utf8Locale] {
            CheckedSaveFile file(job->fileName);
            // A file the user may write in a folder the user may not write
            // is still exported, by writing it in place.
            file.setDirectWriteFallback(true);
            job->saved = file.open()
                && LineStore::forEachPart(job->parts, job->from, job->to,
                                          [&](const char *data, qsizetype size) {
                                              if (job->stop)
                                                  return false;
                                              if (utf8Locale)
                                                  return file.write(data, size);
                                              const QByteArray local
                                                  = LineStore::decode(data, size).toLocal8Bit();
                                              return file.write(local.constData(), local.size());
                                          })
                && file.commit();
            job->error = file.errorString();
        },
        [job] { job->stop = true; });
    // A cancelled export leaves the file as it was; the user knows why.
    if (outcome == PendingWait::Outcome::Cancelled)
        return;
    if (outcome == PendingWait::Outcome::Finished && job->saved)
        return;
    const QString reason = outcome == PendingWait::Outcome::TimedOut
        ? tr("it did not end within %1 minutes").arg(exportLimitMs / 60000)
        : job->error;
    QMessageBox box(QMessageBox::Warning, tr("Export failed"),
                    tr("The journal could not be written to %1:\n%2")
                        .arg(QDir::toNativeSeparators(fileName), reason),
                    QMessageBox::Ok, this);
    // A file name is no markup.
    PlainTextGuard::apply(box);
    box.exec();
}

bool writeToExportFile(const QString &fileName, const char *data, QString *errorString)
{
    if (fileName.isEmpty())
        return true;
    CheckedSaveFile file(fileName);
    // A file the user may write in a folder the user may not write is still
    // exported, by writing it in place.
    file.setDirectWriteFallback(true);
    if (file.save(data, qint64(std::strlen(data))))
        return true;
    if (errorString)
        *errorString = file.errorString();
    return false;
}
