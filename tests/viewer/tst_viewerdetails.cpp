/*
 * Opens entry details from the viewer by double click, by context menu and by direct call, and
 * checks by a TAG field that the right entry was found. The field is in the journal but not in the
 * lines shown, so entries that look alike can still be told apart. The tests wait for the view to
 * fill, find a line with lineOf(), open the dialog and wait for its lookup to end. Some rows run
 * the same steps over SSH when a test account is there. The fixture is shared, while connections
 * and viewers are made for each test.
 */
#include "connections/sshconnectionsettings.h"
#include "desktop/rememberedstate.h"
#include "journal/sgrdecoder.h"
#include "modalhelper.h"
#include "run/error.h"
#include "sshserver.h"
#include "text/logview.h"
#include "viewer/entrydetailsdialog.h"
#include "viewertesting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace viewertest;

namespace {

JournalEntry tagged(int second, int micro, const QString &identifier, qint64 pid,
                    const QByteArray &message, const QByteArray &tag, int priority = 6)
{
    JournalEntry e = JournalFixture::entry(3, second, identifier, pid, message, priority);
    // Moves the entry within its second: entries at 100, 200 and 300 microseconds keep their order
    // but show the same time.
    e.realtimeUsec += micro;
    e.fields << qMakePair(QByteArray("TAG"), tag);
    return e;
}

// The value of field `name` in the details dialog.
QString detailsValue(const EntryDetailsDialog *dialog, const QString &name)
{
    const auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("fieldsTree"));
    // The tree has two levels, groups with the fields below them. The first field of that name
    // wins, and a missing one gives an empty string just as an empty value does.
    for (int group = 0; group < tree->topLevelItemCount(); ++group) {
        const QTreeWidgetItem *item = tree->topLevelItem(group);
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                return item->child(i)->text(1);
        }
    }
    return QString();
}

} // namespace

// Entry details from the viewer: a double click or the context menu opens
// the dialog for exactly the entry of the line, locally and over SSH; the
// viewer's colour and font choices are remembered.
class TestViewerDetails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void doubleClickShowsEntry_data();
    void doubleClickShowsEntry();
    void contextMenuOffersDetails();
    void nothingOfferedOnBootSeparator();
    void newQueryEndsLookup();
    void detailsThroughMessageFilter_data();
    void detailsThroughMessageFilter();
    void choicesRemembered();

private:
    std::unique_ptr<Connection> makeConnection(bool remote);
    // The line of the view whose text is `text`, or -1.
    static qint64 lineOf(const ShowBootLog *viewer, const QString &text, int occurrence = 0);

    JournalFixture fixture;
    QObject processParent;
    // Stays null without a test account for SSH, which is how the remote rows know to skip
    // themselves.
    std::unique_ptr<SshServer> server;
    // Handed to remote connections as a plain pointer, so it has to outlive them.
    std::unique_ptr<SSHConnectionSettings> settings;
};

void TestViewerDetails::initTestCase()
{
    qRegisterMetaType<CommandStatus>();
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    // A boot before: the complete journal shows journalctl's line between
    // the two boots.
    JournalEntry earlier = JournalFixture::entry(2, 0, QStringLiteral("app"), 41, "boot before", 3);
    earlier.fields << qMakePair(QByteArray("TAG"), QByteArray("earlier boot"));
    // The three entries with "same text" differ only in microseconds and TAG, so their lines in
    // the view are equal. The lookup has to tell them apart by their order.
    QVERIFY2(fixture.append({
                 earlier,
                 tagged(0, 100, QStringLiteral("app"), 42, "same text", "first", 3),
                 tagged(0, 200, QStringLiteral("app"), 42, "same text", "second", 3),
                 tagged(0, 300, QStringLiteral("app"), 42, "same text", "third", 3),
                 tagged(1, 0, QStringLiteral("app"), 42, "head\nmiddle\ntail", "multi-line", 4),
                 tagged(2, 0, QStringLiteral("app"), 42, "last words", "last", 6),
             }),
             qPrintable(fixture.errorString()));
    fixture.installOnPath();
    if (SshTestAccount::isActive()) {
        // Given the fixture's own program directory, so that remote queries are meant to read the
        // same journal as local ones.
        server = std::make_unique<SshServer>(fixture.binDirectory());
        QVERIFY2(server->isValid(), qPrintable(server->errorString()));
        QVERIFY(server->makeOnlyKnownHost());
        settings = std::make_unique<SSHConnectionSettings>(
            QStringLiteral("test"), SshServer::host(), server->port(), SshTestAccount::userName(),
            server->plainKey(), true);
    }
}

void TestViewerDetails::cleanupTestCase()
{
    // Ends the server while the test still runs, before the fixture whose directory it was given
    // goes away.
    server.reset();
}

void TestViewerDetails::cleanup()
{
    // Checked after each data row, so that a dialog or viewer left open is noticed where it
    // happened.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

std::unique_ptr<Connection> TestViewerDetails::makeConnection(bool remote)
{
    if (!remote)
        return std::make_unique<Connection>(&processParent);
    std::unique_ptr<Connection> connection;
    // Rejects a dialog that comes up while connecting, which would otherwise wait for a user.
    ModalAnswer unexpected(ModalAnswer::reject());
    try {
        connection = std::make_unique<Connection>(nullptr, settings.get());
    } catch (Error *error) {
        delete error;
    }
    return connection;
}

qint64 TestViewerDetails::lineOf(const ShowBootLog *viewer, const QString &text, int occurrence)
{
    // Compares the ends of lines, since each entry starts with a time and host that the tests do
    // not spell out.
    const QStringList lines = viewText(viewer).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // The count goes down only at a matching line, because the second half is not evaluated
        // otherwise. With occurrence 1 the first match lowers it to 0 and the second is returned,
        // so 0 means the first match.
        if (lines.at(i).endsWith(text) && occurrence-- == 0)
            return i;
    }
    return -1;
}

void TestViewerDetails::doubleClickShowsEntry_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("colours");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("tag");
    // The end of the dialog's heading: the entry's first line.
    QTest::addColumn<QString>("heading");

    // Each case is listed once for a local and once for an SSH connection, with the place in the
    // row's name.
    for (const bool remote : { false, true }) {
        const char *where = remote ? "remote" : "local";
        QTest::addRow("%s: second of three look-alikes", where)
            << remote << true << "app[42]: same text" << 1 << "second"
            << "app[42]: same text";
        QTest::addRow("%s: third, without colours", where)
            << remote << false << "app[42]: same text" << 2 << "third"
            << "app[42]: same text";
        // The line clicked is the second of its entry, so the heading must show the entry's first
        // line and not the clicked one.
        QTest::addRow("%s: continuation line", where)
            << remote << true << "middle" << 0 << "multi-line"
            << "app[42]: head";
        QTest::addRow("%s: last line of the view", where)
            << remote << true << "app[42]: last words" << 0 << "last"
            << "app[42]: last words";
    }
}

void TestViewerDetails::doubleClickShowsEntry()
{
    QFETCH(bool, remote);
    QFETCH(bool, colours);
    QFETCH(QString, line);
    QFETCH(int, occurrence);
    QFETCH(QString, tag);
    QFETCH(QString, heading);
    // Skipped and not failed, so that the local rows still count on a machine without the account.
    if (remote && !server)
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    auto connection = makeConnection(remote);
    QVERIFY(connection);

    // Declared after the connection it points to, so it is destroyed before it.
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    if (!colours)
        child<QCheckBox>(viewer.get(), "colorsCheckBox")->click();
    viewer->setPriority(7);
    const QString expected = shownAs(journalOutput(fixture, { "-a", "-p", "7" }));
    // The whole output has to be there before a line is looked for: a line's index counts only in
    // the complete view. The long limit leaves room for SSH.
    QTRY_COMPARE_WITH_TIMEOUT(viewText(viewer.get()), expected, 20000);
    viewer->resize(900, 600);
    // Shown before any position is asked for, since the click needs a view that is laid out.
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));

    const qint64 index = lineOf(viewer.get(), line, occurrence);
    QVERIFY(index >= 0);
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    // Going to the end first makes ensureVisible() bring the line back from there, wherever the
    // view stood before.
    view->scrollToEnd();
    view->ensureVisible({ index, 0 }, { index, 0 });
    const QRect place = view->cursorRect({ index, 2 });
    // An empty rectangle would mean that the line is not on screen and the click would miss it.
    QVERIFY(!place.isEmpty());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());

    EntryDetailsDialog *dialog = nullptr;
    // The dialog is searched for among the viewer's children and may appear a little after the
    // click.
    QTRY_VERIFY((dialog = viewer->findChild<EntryDetailsDialog *>()) != nullptr);
    QVERIFY(dialog->isVisible());
    // The viewer must stay usable while the details are open.
    QVERIFY(!dialog->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLookingUp(), 20000);
    const auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    // A lookup that fails puts its reason here, as newQueryEndsLookup() shows, so an empty label
    // means success.
    QVERIFY2(status->text().isEmpty(), qPrintable(status->text()));
    // Time, identifier and message are the same for the look-alikes, so only this field proves
    // that the right one was found.
    QCOMPARE(detailsValue(dialog, QStringLiteral("TAG")), tag);
    QCOMPARE(detailsValue(dialog, QStringLiteral("_HOSTNAME")), QStringLiteral("testhost"));
    const QString shownHeading = dialog->findChild<QLabel *>(QStringLiteral("lineLabel"))->text();
    QVERIFY2(shownHeading.endsWith(heading), qPrintable(shownHeading));
    // The line ends on both sides make sure that the whole line matches and not part of a longer
    // name or value.
    QVERIFY(dialog->detailsText().contains(QStringLiteral("\nTAG=") + tag + QLatin1Char('\n')));

    // The streamed query was left alone: the view is as it was.
    QCOMPARE(viewText(viewer.get()), expected);
    dialog->close();
    // Closing must also delete the dialog, not just hide it. Deletion can come later from the
    // event loop, so it is waited for.
    QTRY_VERIFY(!viewer->findChild<EntryDetailsDialog *>());
    viewer->close();
}

void TestViewerDetails::contextMenuOffersDetails()
{
    auto connection = makeConnection(false);
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    viewer->setPriority(7);
    const QString expected = shownAs(journalOutput(fixture, { "-a", "-p", "7" }));
    QTRY_COMPARE_WITH_TIMEOUT(viewText(viewer.get()), expected, 20000);
    viewer->resize(900, 600);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    // The last line of the multi-line entry. It does not hold the identifier itself, yet the menu
    // must offer "Show only app" for it.
    const qint64 index = lineOf(viewer.get(), QStringLiteral("tail"));
    QVERIFY(index >= 0);
    view->ensureVisible({ index, 0 }, { index, 0 });
    const QRect place = view->cursorRect({ index, 40 });
    QVERIFY(!place.isEmpty());

    // The event needs the position twice, within the viewport for finding the line and on the
    // screen for placing the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, place.center(),
                            view->viewport()->mapToGlobal(place.center()));
    QApplication::sendEvent(view->viewport(), &event);
    QMenu *menu = nullptr;
    // The menu is found as the active popup, so it must not block while it is open: the event sent
    // above has already returned.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    QStringList entries;
    QAction *details = nullptr;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->isSeparator())
            continue;
        entries << action->text();
        if (action->text() == QStringLiteral("Show entry details…"))
            details = action;
    }
    // Qt's own entries stay; the line's own and the details come after
    // them.
    QCOMPARE(entries,
             (QStringList { QStringLiteral("&Copy"), QStringLiteral("Select All"),
                            QStringLiteral("Copy line"), QStringLiteral("Show only app"),
                            QStringLiteral("Show entry details…") }));
    QVERIFY(details->isEnabled());
    menu->close();
    // Triggered directly, with no mouse click on the popup.
    details->trigger();

    EntryDetailsDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = viewer->findChild<EntryDetailsDialog *>()) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLookingUp(), 20000);
    QCOMPARE(detailsValue(dialog, QStringLiteral("TAG")), QStringLiteral("multi-line"));
    // The menu was opened on "tail", but the details must hold the complete message.
    QCOMPARE(detailsValue(dialog, QStringLiteral("MESSAGE")), QStringLiteral("head\nmiddle\ntail"));
    viewer->close();
    viewer.reset();
}

void TestViewerDetails::nothingOfferedOnBootSeparator()
{
    auto connection = makeConnection(false);
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    viewer->setPriority(7);
    const QString expected = shownAs(journalOutput(fixture, { "-a", "-p", "7" }));
    QTRY_COMPARE_WITH_TIMEOUT(viewText(viewer.get()), expected, 20000);
    viewer->resize(900, 600);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    const QStringList lines = viewText(viewer.get()).split(QLatin1Char('\n'));
    qint64 index = -1;
    // Stops at the first separator, as the condition ends the loop once the index is set.
    for (int i = 0; i < lines.size() && index < 0; ++i) {
        if (lines.at(i).startsWith(QStringLiteral("-- Boot ")))
            index = i;
    }
    // Not 0 either: the separator stands between two boots, so lines of the earlier one come
    // before it.
    QVERIFY2(index > 0, qPrintable(expected));
    view->ensureVisible({ index, 0 }, { index, 0 });
    const QRect place = view->cursorRect({ index, 4 });
    QVERIFY(!place.isEmpty());

    // The menu has the view's own entries only.
    QContextMenuEvent event(QContextMenuEvent::Mouse, place.center(),
                            view->viewport()->mapToGlobal(place.center()));
    QApplication::sendEvent(view->viewport(), &event);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    QStringList entries;
    for (QAction *action : menu->actions()) {
        // Separators have no text worth comparing and are left out.
        if (!action->isSeparator())
            entries << action->text();
    }
    QCOMPARE(entries, (QStringList { QStringLiteral("&Copy"), QStringLiteral("Select All") }));
    menu->close();

    // A double click opens no window.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    // Delivers calls that were queued by the click, so that a dialog opened that way would be
    // there to be found.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!viewer->findChild<EntryDetailsDialog *>());
    viewer->close();
}

void TestViewerDetails::newQueryEndsLookup()
{
    // A lookup whose view is filled anew by another query says so instead of
    // counting look-alikes in lines that are gone.
    auto connection = makeConnection(false);
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    viewer->setPriority(7);
    // The newest entry is printed last, so once its line is there the others are as well.
    QTRY_VERIFY_WITH_TIMEOUT(lineOf(viewer.get(), QStringLiteral("last words")) >= 0, 20000);
    EntryDetailsDialog *dialog
        = viewer->showEntryDetails(lineOf(viewer.get(), QStringLiteral("last words")));
    QVERIFY(dialog);
    // Nothing runs the event loop between this check and the next query, so the lookup is still
    // open when the view is filled anew.
    QVERIFY(dialog->isLookingUp());
    viewer->setPriority(6);
    // Checked without waiting: the lookup has to end within the call that starts the new query.
    QVERIFY(!dialog->isLookingUp());
    const auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QCOMPARE(status->text(),
             QStringLiteral("The entry could not be looked up: the view was filled "
                            "anew by another query."));
    // Nothing of the cancelled lookup arrives later.
    QTest::qWait(500);
    // Still empty after the wait. A late answer would have filled in the field.
    QCOMPARE(detailsValue(dialog, QStringLiteral("TAG")), QString());
    viewer.reset();
}

void TestViewerDetails::detailsThroughMessageFilter_data()
{
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("tag");
    QTest::newRow("matching") << false << "app[42]: same text" << 2 << "third";
    // The filter text is "same" in both rows. Hiding the matches removes the three look-alikes and
    // leaves the multi-line entry, whose message does not hold that word.
    QTest::newRow("hiding the matches") << true << "middle" << 0 << "multi-line";
}

void TestViewerDetails::detailsThroughMessageFilter()
{
    // The lookup asks through the viewer's message filter as well, a
    // pattern journalctl matches or a look-ahead that hides the matches.
    QFETCH(bool, hide);
    QFETCH(QString, line);
    QFETCH(int, occurrence);
    QFETCH(QString, tag);
    auto connection = makeConnection(false);
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    viewer->setPriority(7);
    auto *box = child<QLineEdit>(viewer.get(), "messageLineEdit");
    box->setText(QStringLiteral("same"));
    // Ticking the box applies the filter by itself, so the return key is needed only in the other
    // case.
    if (hide)
        child<QCheckBox>(viewer.get(), "hideMatchingCheckBox")->click();
    else
        QTest::keyClick(box, Qt::Key_Return);
    // Waits for the wanted occurrence and not just for some match: the third look-alike needs all
    // three lines in the view.
    QTRY_VERIFY_WITH_TIMEOUT(lineOf(viewer.get(), line, occurrence) >= 0, 20000);
    // Shows that the filter was in force: the look-alikes are there when matching and gone when
    // hiding.
    QCOMPARE(viewText(viewer.get()).contains(QStringLiteral("same text")), !hide);
    EntryDetailsDialog *dialog = viewer->showEntryDetails(lineOf(viewer.get(), line, occurrence));
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLookingUp(), 20000);
    const auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY2(status->text().isEmpty(), qPrintable(status->text()));
    QCOMPARE(detailsValue(dialog, QStringLiteral("TAG")), tag);
    viewer.reset();
}

void TestViewerDetails::choicesRemembered()
{
    QTemporaryDir dir;
    // A new file in a temporary directory, so that the first viewer starts from the defaults and
    // the choices made here go nowhere else.
    RememberedState::useFile(dir.filePath(QStringLiteral("tavrin.conf")));
    auto connection = makeConnection(false);
    {
        // This viewer is gone before the next one is made, so what the second one shows can only
        // come from the remembered state.
        ShowBootLog viewer(nullptr, true, false, false, QString(), connection.get());
        QVERIFY(child<QCheckBox>(&viewer, "colorsCheckBox")->isChecked());
        QVERIFY(child<QCheckBox>(&viewer, "fixedFontCheckBox")->isChecked());
        child<QCheckBox>(&viewer, "colorsCheckBox")->click();
        child<QCheckBox>(&viewer, "fixedFontCheckBox")->click();
    }
    {
        // Made before the viewer, whose construction already starts the first query.
        QueryEndWatch end(connection.get());
        ShowBootLog viewer(nullptr, true, false, false, QString(), connection.get());
        QVERIFY(!child<QCheckBox>(&viewer, "colorsCheckBox")->isChecked());
        QVERIFY(!child<QCheckBox>(&viewer, "fixedFontCheckBox")->isChecked());
        // Asks for the font really used, which can differ from the one requested.
        QVERIFY(!QFontInfo(child<LogView>(&viewer, "plainTextEdit")->font()).fixedPitch());
        // The first query already runs without colours.
        QVERIFY(end.wait());
        const LineStore &store = child<LogView>(&viewer, "plainTextEdit")->store();
        // An empty store would let the loop below pass without checking a line.
        QVERIFY(store.lineCount() > 0);
        for (qint64 line = 0; line < store.lineCount(); ++line)
            QVERIFY(store.lineSpans(line).isEmpty());
    }
    // The temporary directory is deleted when this function returns, so the state stops using the
    // file in it first.
    RememberedState::useFile(QString());
}

TAVRIN_SSH_TEST_MAIN(TestViewerDetails)
#include "tst_viewerdetails.moc"
