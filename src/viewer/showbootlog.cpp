#include "viewer/showbootlog.h"
#include "ui_showbootlog.h"

#include "desktop/columnfold.h"
#include "desktop/rememberedstate.h"
#include "desktop/screenfit.h"
#include "desktop/statuscolour.h"
#include "desktop/ticklabels.h"
#include "journal/entrylocator.h"
#include "journal/journalquery.h"
#include "journal/sgrdecoder.h"
#include "journal/shortline.h"
#include "journal/slicedquery.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/journalsource.h"
#include "run/sidecommand.h"
#include "text/logview.h"
#include "viewer/detailslauncher.h"
#include "viewer/entrydetailsdialog.h"
#include "viewer/exportjob.h"
#include "viewer/filterrow.h"
#include "viewer/filtertext.h"
#include "viewer/findbar.h"
#include "viewer/followpause.h"
#include "viewer/lineingestion.h"
#include "viewer/linemenu.h"
#include "viewer/machinefilter.h"
#include "viewer/problemseek.h"
#include "viewer/timechoice.h"
#include "viewer/timelinepanel.h"
#include "viewer/unitlist.h"
#include "viewer/viewappearance.h"

#include <QDateTime>
#include <QDebug>
#include <QMenu>
#include <QRegExp>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>

namespace {

const QString geometryKey = QStringLiteral("Viewer/geometry");
const QString priorityKey = QStringLiteral("Viewer/priority");

// Between a window's own title or header and the host and journal it shows.
const QString sourceSeparator = QStringLiteral(" \u2014 ");

// What journalctl prints instead of entries when the query matches none.
const QLatin1String noEntriesMarker("-- No entries --");

} // namespace

ShowBootLog::ShowBootLog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ShowBootLog)
    , connection(nullptr)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);
    new TickLabels(ui->horizontalSlider, ui->priorityLabels,
                   { ui->label_8, ui->label_7, ui->label_6, ui->label_5, ui->label_4, ui->label_3,
                     ui->label_2, ui->label_9 });

    LogView *view = ui->plainTextEdit;
    appearance = new ViewAppearance(view, ui->fixedFontCheckBox, this);
    details = new DetailsLauncher(view, this);
    connect(view, &LogView::lineDoubleClicked, this, &ShowBootLog::showEntryDetails);
    connect(view, &LogView::contextMenuAboutToShow, this,
            [this](QMenu *menu, qint64 line) { lineMenu->addActions(menu, line); });
    connect(view, &LogView::contextMenuAboutToShow, this, &ShowBootLog::addDetailsAction);

    findBar = new FindBar(ui->findBox, ui->findLineEdit, ui->ignoreCaseCheckBox,
                          ui->useRegexpCheckBox, ui->findStatusLabel, view, this);
    connect(findBar, &FindBar::finished, this, &ShowBootLog::searchFinished);

    timeChoice = new TimeChoice(ui->label, ui->sinceCheckBox, ui->sinceDateTimeEdit,
                                ui->untilDateTimeEdit, this);
    connect(timeChoice, &TimeChoice::chosen, this, &ShowBootLog::chooseTime);

    problems = new ProblemSeek(view, ui->numberOfEntriesLabel, this);
    pause = new FollowPause(view, ui->numberOfEntriesLabel, this);

    counterTimer = new QTimer(this);
    counterTimer->setSingleShot(true);
    counterTimer->setInterval(counterIntervalMs);
    connect(counterTimer, &QTimer::timeout, this, [this] {
        if (counterStale)
            showCounter();
    });

    // Return, Filter and Clear of these two rows reach the dialog's slots by
    // name.
    identifierRow = new FilterRow(ui->acceptedIdentifierLabel, ui->identifiersLineEdit, this);
    unitRow = new FilterRow(ui->acceptedUnitLabel, ui->unitsLineEdit, this);
    connect(identifierRow, &FilterRow::changed, this, [this] { updateBootLog(true); });
    connect(unitRow, &FilterRow::changed, this, [this] { updateBootLog(true); });
    unitList = new UnitList(unitRow, this);
    connect(unitList, &UnitList::failed, this, &ShowBootLog::showNotice);
    ingestion = new LineIngestion(view, this);
    connect(ingestion, &LineIngestion::identifiersSeen, identifierRow, &FilterRow::addOffered);
    timelinePanel = new TimelinePanel(view, ingestion, ui->closeButton, this);
    machineFilter = new MachineFilter(ui->acceptedMachineLabel, ui->machinesLineEdit,
                                      ui->machineFilterButton, ui->machineClearButton, this);
    connect(machineFilter, &MachineFilter::changed, this, [this] { updateBootLog(true); });
    connect(machineFilter, &MachineFilter::listed, this, &ShowBootLog::showNotice);
    lineMenu = new LineMenu(view, identifierRow, machineFilter, this);
    // journalctl matches these exactly: a word it does not know gives no
    // entries, and no word of why.
    identifierRow->setHint(
        ui->identifierHintLabel, tr("%1 is not among the identifiers seen in this journal."),
        tr("%1 is not among the identifiers seen in this journal; did you mean %2?"));
    unitRow->setHint(ui->unitHintLabel, tr("%1 is not among this journal's units."),
                     tr("%1 is not among this journal's units; did you mean %2?"),
                     FilterRow::Spelling::UnitName);
    machineFilter->setHintLabel(ui->machineHintLabel);
    connect(identifierRow, &FilterRow::checked, this, &ShowBootLog::showFilterNotice);
    connect(unitRow, &FilterRow::checked, this, &ShowBootLog::showFilterNotice);
    connect(machineFilter, &MachineFilter::checked, this, &ShowBootLog::showFilterNotice);
    // Too narrow for the filters in two columns, they stand in one; measured
    // once the hint labels are hidden, as they are until they say something.
    new ColumnFold(this, ui->filterGrid,
                   { ui->horizontalLayout, ui->label_12, ui->horizontalLayout_4, ui->unitLayout,
                     ui->messageLayout, ui->machineLayout },
                   { ui->priorityLayout });
}

ShowBootLog::ShowBootLog(QWidget *parent, bool completeJournal, bool realtime, bool reverse,
                         const QString &bootNumber, Connection *connection)
    : ShowBootLog(parent)
{
    this->connection = connection;
    details->setConnection(connection);
    slicedQuery = new SlicedQuery(connection, this);
    machineFilter->setConnection(connection);
    connect(connection, &Connection::connectionDataAvailable, this, &ShowBootLog::appendToBootLog);
    connect(connection, &Connection::connectionStatusAvailable, this, &ShowBootLog::showStatus);

    const QIcon saveIcon = style()->standardIcon(QStyle::SP_DialogSaveButton);
    ui->exportButton->setIcon(saveIcon);
    ui->exportSelectionButton->setIcon(saveIcon);

    // The window's keys. Taking Escape here also keeps it from closing the
    // dialog before its other meanings are tried; Ctrl+W closes, Ctrl+S
    // exports what is shown; the find bar has F3 and Shift+F3.
    const std::pair<QKeySequence, void (ShowBootLog::*)()> keys[] = {
        { QKeySequence(QStringLiteral("Ctrl+F")), &ShowBootLog::on_find_keyshortcut_triggered },
        { QKeySequence(Qt::Key_Escape), &ShowBootLog::on_escape_keyshortcut_triggered },
        { QKeySequence(QStringLiteral("Ctrl+W")), &ShowBootLog::on_closeButton_clicked },
        { QKeySequence(QStringLiteral("Ctrl+S")), &ShowBootLog::on_exportButton_clicked },
    };
    for (const auto &[sequence, action] : keys) {
        auto *shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }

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
    timelinePanel->restoreShown(QStringLiteral("Viewer/timeline"));
    appearance->applyFont();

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
    timelinePanel->askClock(connection, journalSource());
}

ShowBootLog::~ShowBootLog()
{
    if (connection) {
        RememberedState::saveGeometry(this, geometryKey);
    }
    // A followed query would otherwise run on after the viewer is gone. A
    // remote command may still be waiting to start, so it is always stopped.
    if (connection && (connection->isRemote() || connection->isRunning()))
        connection->close();
    delete ui;
}

void ShowBootLog::setBootTimes(const QDateTime &firstEntry, const QDateTime &lastEntry)
{
    // Not a change of the user's: the query stays as it is until a bound
    // is ticked.
    timeChoice->setBootTimes(firstEntry, lastEntry);
    if (sinceEnabled || untilEnabled)
        updateBootLog(true);
}

void ShowBootLog::chooseTime(bool bounds)
{
    // A recent time replaces the bounds; they come back as they were.
    ui->sinceCheckBox->setEnabled(bounds);
    ui->untilCheckBox->setEnabled(bounds);
    ui->sinceDateTimeEdit->setEnabled(bounds && sinceEnabled);
    ui->untilDateTimeEdit->setEnabled(bounds && untilEnabled);
    updateBootLog(true);
}

JournalQuery ShowBootLog::query() const
{
    JournalQuery query(journalSource());
    query.setCompleteJournal(completeJournal);
    query.setBoot(bootNumber);
    query.setFollow(realtime);
    query.setPriority(priority);
    timeChoice->applyTo(&query, sinceEnabled, untilEnabled);
    query.setReversed(reverse);
    query.setIdentifiers(acceptedIdentifiers);
    query.setUnits(acceptedUnits);
    query.setMessageFilter(messagePattern, hideMatching);
    query.setMachines(machineFilter->machines());
    // journalctl's colours are the only sign of a line's priority in its
    // output: they are asked for whether the view draws them or not.
    query.setColoured(true);
    return query;
}

QString ShowBootLog::commandLine() const
{
    return query().command();
}

JournalSource ShowBootLog::journalSource() const
{
    return connection ? connection->journalSource() : JournalSource();
}

QString ShowBootLog::unitListCommand() const
{
    return query().unitListCommand();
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
    return query().follows();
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
    if (timeChoice->isRecent())
        header += QStringLiteral("  (") + timeChoice->recentName() + QLatin1Char(')');
    const QString source = connection ? connection->sourceName() : QString();
    if (!source.isEmpty())
        header += sourceSeparator + source;
    ui->label->setText(header);
}

void ShowBootLog::updateBootLog(bool keepIdentifiers)
{
    LogView *view = ui->plainTextEdit;
    // The result of a find in the old text would select in the new one.
    findBar->abandon();
    // The counter keeps the final figures of the query before until the
    // first piece of the new one, or is reset below; either way no figures
    // of the old text may come after this.
    if (counterStale)
        showCounter();
    counterTimer->stop();
    view->clear();
    // A new query follows from its start: what was paused is gone.
    pause->restart(followsJournal());
    problems->restart();
    timelinePanel->restart(query().isReversed());
    // A followed journal shows its newest entries; any other starts at the top.
    view->setFollowsEnd(followsJournal());

    if (!keepIdentifiers) {
        identifierRow->forget();
        identifierRow->setOffered(QStringList());
        ingestion->forgetIdentifiers();
    }
    acceptedIdentifiers = identifierRow->words();
    acceptedUnits = unitRow->words();

    if (realtime)
        ui->numberOfEntriesLabel->setText(tr("Showing <b>0</b> lines"));

    // What was said about the query before does not hold for the new one.
    queryNotice.clear();
    queryFailed = false;
    unitList->clearNotice();
    showNotice();
    following = Following::Yes;
    showHeader();

    const JournalQuery current = query();
    const QString command = current.command();
    if (connection->isRunning())
        connection->close();
    receivedLength = 0;
    receivedPieces = 0;
    onlyNoEntriesMarker = false;
    // The lines a lookup counts its entry's look-alikes in are gone.
    details->cancelAll(tr("the view was filled anew by another query."));
    // Only the viewer's own query is coloured: the boot list, the disk usage
    // and every list of values are read as plain text.
    ingestion->setColoured(current.isColoured());
    ingestion->setColoursDrawn(ui->colorsCheckBox->isChecked());
    // A complete journal of many boots may be read by several journalctl
    // at once, with the same bytes.
    slicedQuery->start(current);
    emit queryStarted(command);
    // After the query has started.
    unitList->fetch(connection, unitListCommand());
    // A journal folder or files may hold many machines: their list is asked
    // for at once. The system journal's, seldom more than this machine, only
    // once the machine box is used.
    if (!journalSource().isSystem())
        machineFilter->fetch();
}

void ShowBootLog::appendToBootLog(const QString &readString)
{
    const QString text = ingestion->append(readString);

    // Every piece is whole lines whose last line feed the runner took off:
    // the store counts a line feed after every line.
    receivedLength = ui->plainTextEdit->store().byteCount();
    onlyNoEntriesMarker = receivedPieces == 0 && text == noEntriesMarker;
    ++receivedPieces;
    counterChanged();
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
    pause->showArrived();
    timelinePanel->showSight();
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
    if (!filterNotice.isEmpty())
        parts << filterNotice;
    if (!queryNotice.isEmpty())
        parts << queryNotice;
    if (!unitList->notice().isEmpty()) {
        if (!queryNotice.startsWith(unitList->notice()))
            parts << unitList->notice();
        parts << tr("The units of this journal could not be listed for the unit filter.");
    }
    const QString machineListNotice = machineFilter->listNotice();
    if (!machineListNotice.isEmpty()) {
        if (!queryNotice.startsWith(machineListNotice) && machineListNotice != unitList->notice())
            parts << machineListNotice;
        parts << tr("The machines of this journal could not be listed for the machine filter.");
    }
    const QString notice = parts.join(QLatin1Char('\n'));
    ui->noticeLabel->setText(notice);
    StatusColour::apply(ui->noticeLabel,
                        queryFailed || !filterNotice.isEmpty() || !unitList->notice().isEmpty()
                                || !machineListNotice.isEmpty()
                            ? StatusColour::Kind::Warning
                            : StatusColour::Kind::Normal);
    ui->noticeLabel->setVisible(!notice.isEmpty());
}

void ShowBootLog::showFilterNotice(const QString &notice)
{
    filterNotice = notice;
    showNotice();
}

void ShowBootLog::showStatus(const CommandStatus &reported)
{
    CommandStatus status = reported;
    // With colours journalctl colours its own messages on standard error too.
    if (ingestion->isColoured())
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

void ShowBootLog::acceptIdentifier()
{
    identifierRow->acceptTyped();
}

void ShowBootLog::on_identifiersLineEdit_returnPressed()
{
    acceptIdentifier();
}

void ShowBootLog::on_colorsCheckBox_clicked()
{
    // journalctl gives the colours, so the query runs anew; its lines are
    // the same, and the view goes back to where it stood, unless it
    // followed the end, as it does again.
    LogView *view = ui->plainTextEdit;
    const bool followedEnd = view->followsEnd();
    const qint64 line = view->firstVisibleLine();
    const int row = view->firstVisibleRow();
    updateBootLog(true);
    if (!followedEnd)
        view->returnToPlace(line, row);
}

void ShowBootLog::on_fixedFontCheckBox_clicked()
{
    appearance->applyFont();
}

void ShowBootLog::addDetailsAction(QMenu *menu, qint64 line)
{
    // Below the text and on journalctl's own lines there is nothing to offer.
    if (line >= 0 && line < ui->plainTextEdit->lineCount()
        && !LineMenu::mayBelongToEntry(ui->plainTextEdit, line))
        return;
    menu->addSeparator();
    QAction *details = menu->addAction(tr("Show entry details…"));
    details->setEnabled(connection && line >= 0 && line < ui->plainTextEdit->lineCount());
    connect(details, &QAction::triggered, this, [this, line] { showEntryDetails(line); });
}

EntryDetailsDialog *ShowBootLog::showEntryDetails(qint64 line)
{
    return details->open(line, query());
}

void ShowBootLog::acceptUnits()
{
    unitRow->acceptTyped();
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
    unitRow->clear();
}

void ShowBootLog::acceptMessageFilter()
{
    const FilterText text(ui->messageLineEdit->text(), ui->messageLineEdit->maxLength(),
                          FilterText::Kind::Pattern);
    showFilterNotice(text.notice());
    if (text.refused())
        return;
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
    timeChoice->forgetBootSince();
    updateBootLog(true);
}

void ShowBootLog::on_untilDateTimeEdit_dateTimeChanged()
{
    timeChoice->forgetBootUntil();
    updateBootLog(true);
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
    ui->identifiersLineEdit->clear();
    // Forgets the identifiers seen as well.
    updateBootLog(false);
}

void ShowBootLog::on_escape_keyshortcut_triggered()
{
    // One thing at a time: a running find, then an open list, then the
    // focused box; with none of them, Escape closes the viewer.
    if (findBar->stop() || identifierRow->closeList() || unitRow->closeList()
        || machineFilter->closeList())
        return;
    if (identifierRow->hasFocus())
        on_clearButton_clicked();
    else if (unitRow->hasFocus())
        on_unitClearButton_clicked();
    else if (ui->machinesLineEdit->hasFocus())
        machineFilter->clear();
    else if (findBar->hasFocus())
        findBar->close();
    else
        close();
}

void ShowBootLog::on_find_keyshortcut_triggered()
{
    findBar->open();
}

void ShowBootLog::on_findLineEdit_returnPressed()
{
    findBar->findTyped();
}

void ShowBootLog::execute_find(const QRegExp &expression, QTextDocument::FindFlags flags)
{
    findBar->find(expression, flags);
}

void ShowBootLog::execute_find(const QString &text, QTextDocument::FindFlags flags)
{
    findBar->find(text, flags);
}

bool ShowBootLog::isSearching() const
{
    return findBar->isSearching();
}

void ShowBootLog::on_plainTextEdit_selectionChanged()
{
    ui->exportSelectionButton->setVisible(ui->plainTextEdit->hasSelection());
}

void ShowBootLog::on_exportButton_clicked()
{
    ExportJob::exportView(ui->plainTextEdit, this);
}

void ShowBootLog::on_exportSelectionButton_clicked()
{
    ExportJob::exportSelection(ui->plainTextEdit, this);
}
