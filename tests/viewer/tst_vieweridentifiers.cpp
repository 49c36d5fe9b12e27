/*
 * Checks, against what the real journalctl prints, which identifier the viewer reads from a line,
 * what its identifier box then offers, and how an offer is accepted or dismissed. One generated
 * journal serves the whole run: initTestCase writes it and creates the Connection that the viewers
 * share, and cleanup closes that connection between tests. The line parser is tested directly on
 * lines from outputLines. The other tests start from shownViewer, which waits until the complete
 * journal is in the view, because the offered names come from lines already read.
 */
#include "journalfixture.h"
#include "run/connection.h"
#include "run/journalsource.h"
#include "viewer/lineingestion.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

// Entries whose identifiers journalctl writes in all the shapes it has: with
// and without a process number, with hyphens, dots, '@' and '/', and a
// multi-line message whose continuation line must not count.
QVector<JournalEntry> identifierEntries()
{
    // All entries end in 3, the priority the shown viewer asks for with -p 3, so that
    // offeredIdentifiers can count on finding them all in the view. The tests look lines up by
    // these messages and repeat the names as literals, so a change here has to be made there as
    // well.
    QVector<JournalEntry> entries = {
        JournalFixture::entry(1, 0, QStringLiteral("kernel"), 0, "usb 1-1: new device", 3),
        JournalFixture::entry(1, 1, QStringLiteral("systemd-logind"), 500, "New session c1", 3),
        JournalFixture::entry(1, 2, QStringLiteral("gnome-shell"), 1201, "Window manager", 3),
        JournalFixture::entry(1, 3, QStringLiteral("dbus-daemon"), 801, "[system] Activating", 3),
        JournalFixture::entry(1, 4, QStringLiteral("NetworkManager-dispatcher"), 901,
                              "req:1 'up': new request", 3),
        JournalFixture::entry(1, 5, QStringLiteral("org.gnome.Shell.desktop"), 1202,
                              "Gjs-Message: JS LOG: x", 3),
        JournalFixture::entry(1, 6, QStringLiteral("systemd-journald"), 300, "Journal started", 3),
        JournalFixture::entry(1, 7, QStringLiteral("user@1000.service"), 1, "Started units", 3),
        JournalFixture::entry(1, 8, QStringLiteral("/usr/libexec/gdm-x-session"), 1500,
                              "Xorg started", 3),
        JournalFixture::entry(1, 9, QStringLiteral("python3"), 77, "value foo[12]: bar", 3),
        JournalFixture::entry(1, 10, QStringLiteral("dbus_daemon"), 802, "underscore", 3),
        JournalFixture::entry(1, 11, QStringLiteral("multi"), 42,
                              "first line\nnested host fake[9]: continuation", 3),
        JournalFixture::entry(1, 12, QStringLiteral("two words"), 43, "blank in the name", 3),
        JournalFixture::entry(2, 0, QStringLiteral("sshd"), 100, "second boot", 3),
    };
    JournalEntry noHost = JournalFixture::entry(2, 1, QStringLiteral("hostless"), 44,
                                                "entry without a host name", 3);
    // Without a host name the line goes straight from the time to "hostless[44]:", so the
    // identifier cannot be found by counting a fixed number of words.
    noHost.hostname.clear();
    entries << noHost;
    return entries;
}

// What the completion list offers for all of them.
QStringList offeredIdentifiers()
{
    // Fifteen entries give fourteen names. "two words" is left out because a name with a blank
    // cannot be a single filter word, and "fake" because it stands only in the continuation line
    // of "multi".
    QStringList expected = {
        QStringLiteral("kernel"),
        QStringLiteral("systemd-logind"),
        QStringLiteral("gnome-shell"),
        QStringLiteral("dbus-daemon"),
        QStringLiteral("NetworkManager-dispatcher"),
        QStringLiteral("org.gnome.Shell.desktop"),
        QStringLiteral("systemd-journald"),
        QStringLiteral("user@1000.service"),
        QStringLiteral("/usr/libexec/gdm-x-session"),
        QStringLiteral("python3"),
        QStringLiteral("dbus_daemon"),
        QStringLiteral("multi"),
        QStringLiteral("sshd"),
        QStringLiteral("hostless"),
    };
    // Sorted as in offered(), so that the comparison does not depend on the order in which the
    // viewer met the names.
    expected.sort();
    return expected;
}

} // namespace

// The identifiers the viewer finds in journalctl's output and offers in the
// identifier box, and how a choice from the completion list is accepted.
class TestViewerIdentifiers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void identifierOfLine_data();
    void identifierOfLine();
    void offeredFromRealOutput();
    void unknownIdentifierTold();
    void chosenEntryAcceptedOnce_data();
    void chosenEntryAcceptedOnce();
    void escapeClosesOnlyTheList_data();
    void escapeClosesOnlyTheList();

private:
    // A viewer of the complete journal, shown, with every identifier seen.
    std::unique_ptr<ShowBootLog> shownViewer();
    QStringList offered(const ShowBootLog *viewer) const;
    // The lines journalctl prints for `arguments`, in the locale `locale`.
    QStringList outputLines(const QStringList &arguments, const QString &locale) const;

    // Members are destroyed in reverse order: the connection goes first, while its process parent,
    // the journal and the temporary home still exist.
    QTemporaryDir home;
    JournalFixture fixture;
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

void TestViewerIdentifiers::initTestCase()
{
    QVERIFY(home.isValid());
    // Both variables point into the temporary directory, so settings found through them do not
    // come from the home of whoever runs the test. They have to be set before the connection or a
    // viewer exists.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.append(identifierEntries()), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    connection.reset(new Connection(&processParent));
}

void TestViewerIdentifiers::cleanup()
{
    // QtTest calls this after every data row, not just after every function. The connection
    // outlives the row, so a query still running must end here and not deliver its lines to the
    // next viewer.
    connection->close();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    // A viewer held by a test's unique_ptr is already destroyed, even if a failed check returned
    // early, so a window still visible here was left behind by something else.
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible() || w->inherits("QMenu"), w->metaObject()->className());
}

QStringList TestViewerIdentifiers::outputLines(const QStringList &arguments,
                                               const QString &locale) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the other LC_ variables, so the month names depend on `locale`
    // alone and not on the machine's settings.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                  QStringList { QStringLiteral("-D"), fixture.journalDirectory() } + arguments);
    // A run that fails to start or takes over 30 seconds gives an empty list. A run that prints
    // nothing gives a list with one empty string, because split never returns an empty list here.
    if (!process.waitForFinished(30000))
        return {};
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    // The newline that ends the last line would otherwise become an extra empty line in the split.
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    return output.split(QLatin1Char('\n'));
}

void TestViewerIdentifiers::identifierOfLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("identifier");

    // Lines as journalctl prints them for the generated journal: the line
    // of each entry is found by its message.
    const QStringList all = outputLines({ QStringLiteral("-a") }, QStringLiteral("C.UTF-8"));
    // Fifteen entries and a continuation line make at least 16 lines, so 10 or fewer means that
    // journalctl did not deliver the journal and the rows below would be worthless.
    QVERIFY(all.size() > 10);
    // Returns the first line containing the text, or a marker starting with "<no line".
    // identifierOfLine() rejects the marker; without that check, the rows expecting no identifier
    // would pass when their line is simply missing.
    const auto lineWith = [&all](const QString &text) {
        for (const QString &line : all) {
            if (line.contains(text))
                return line;
        }
        return QStringLiteral("<no line with %1>").arg(text);
    };
    const QList<QPair<QString, QString>> entries = {
        { QStringLiteral("usb 1-1: new device"), QStringLiteral("kernel") },
        { QStringLiteral("New session c1"), QStringLiteral("systemd-logind") },
        { QStringLiteral("Window manager"), QStringLiteral("gnome-shell") },
        { QStringLiteral("[system] Activating"), QStringLiteral("dbus-daemon") },
        { QStringLiteral("req:1 'up'"), QStringLiteral("NetworkManager-dispatcher") },
        { QStringLiteral("Gjs-Message"), QStringLiteral("org.gnome.Shell.desktop") },
        { QStringLiteral("Journal started"), QStringLiteral("systemd-journald") },
        { QStringLiteral("Started units"), QStringLiteral("user@1000.service") },
        { QStringLiteral("Xorg started"), QStringLiteral("/usr/libexec/gdm-x-session") },
        { QStringLiteral("value foo[12]: bar"), QStringLiteral("python3") },
        { QStringLiteral("underscore"), QStringLiteral("dbus_daemon") },
        { QStringLiteral("first line"), QStringLiteral("multi") },
        { QStringLiteral("second boot"), QStringLiteral("sshd") },
        { QStringLiteral("without a host name"), QStringLiteral("hostless") },
    };
    for (const auto &entry : entries)
        QTest::newRow(qPrintable(entry.second)) << lineWith(entry.first) << entry.second;

    // Apart from its indentation this line reads "nested host fake[9]: continuation", which looks
    // like an entry of "fake". It has to give no identifier.
    QTest::newRow("continuation line of a multi-line message")
        << lineWith(QStringLiteral("continuation")) << QString();
    QTest::newRow("name with a blank cannot be a filter word")
        << lineWith(QStringLiteral("blank in the name")) << QString();
    QTest::newRow("boot separator") << lineWith(QStringLiteral("-- Boot ")) << QString();
    // A filter that matches nothing, to get whatever journalctl prints in place of entries.
    // value(0) gives an empty string if the list is empty, where first() would not be allowed.
    const QStringList none
        = outputLines({ QStringLiteral("-a"), QStringLiteral("-t"), QStringLiteral("nosuchident") },
                      QStringLiteral("C.UTF-8"));
    QTest::newRow("no entries") << none.value(0) << QString();
    QTest::newRow("empty line") << QString() << QString();
    // Japanese and Korean pad January to September with a blank: an entry,
    // not the continuation of the one above.
    QTest::newRow("padded Japanese month")
        << QStringLiteral(" 1月 05 10:00:00 testhost sshd[42]: Accepted key")
        << QStringLiteral("sshd");
    QTest::newRow("padded Korean month")
        << QStringLiteral(" 9월 05 10:00:00 testhost cron[7]: job") << QStringLiteral("cron");

    // Month names in the words of another locale.
    const QStringList marathi
        = outputLines({ QStringLiteral("-a") }, QStringLiteral("mr_IN.UTF-8"));
    QString marathiLine;
    for (const QString &line : marathi) {
        if (line.contains(QLatin1String("Window manager")))
            marathiLine = line;
    }
    // The first word of a line is its month. If both runs print the same word, the other locale
    // had no effect, and the row would only repeat the gnome-shell one, so it is left out.
    if (marathiLine.section(QLatin1Char(' '), 0, 0) != all.value(0).section(QLatin1Char(' '), 0, 0))
        QTest::newRow("month in another locale's words")
            << marathiLine << QStringLiteral("gnome-shell");
}

void TestViewerIdentifiers::identifierOfLine()
{
    QFETCH(QString, line);
    QFETCH(QString, identifier);
    // The marker from lineWith is the failure message too, so the report names the text that was
    // not found.
    QVERIFY2(!line.startsWith(QLatin1String("<no line")), qPrintable(line));
    QCOMPARE(LineIngestion::identifierOfLine(line), identifier);
}

// Returns null on a timeout instead of checking with QVERIFY, whose plain return does not compile
// in a function with a result. Callers have to check the pointer before using it.
std::unique_ptr<ShowBootLog> TestViewerIdentifiers::shownViewer()
{
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    const QString expected = shownAs(journalOutput(
        fixture, { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3") }));
    // Waits for the full text and not just for the first lines: a name whose line has not arrived
    // yet would be missing from the completion list.
    if (!QTest::qWaitFor([&] { return viewText(viewer.get()) == expected; }, 15000))
        return nullptr;
    // The window must be active before a test can give the box keyboard focus.
    viewer->show();
    if (!QTest::qWaitForWindowActive(viewer.get()))
        return nullptr;
    return viewer;
}

QStringList TestViewerIdentifiers::offered(const ShowBootLog *viewer) const
{
    // model() is the completer's complete source list. completionModel() would hold only the
    // entries matching what is typed at the moment.
    const QAbstractItemModel *model
        = child<QLineEdit>(viewer, "identifiersLineEdit")->completer()->model();
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list << model->index(row, 0).data().toString();
    list.sort();
    return list;
}

void TestViewerIdentifiers::offeredFromRealOutput()
{
    auto viewer = shownViewer();
    QVERIFY(viewer);
    QCOMPARE(offered(viewer.get()), offeredIdentifiers());

    // Every identifier offered filters for its entries when accepted.
    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    for (const QString &identifier : { QStringLiteral("NetworkManager-dispatcher"),
                                       QStringLiteral("/usr/libexec/gdm-x-session") }) {
        viewer->updateBootLog(false);
        box->setText(identifier);
        QTest::keyClick(box, Qt::Key_Return);
        // Undoes the shell quoting and drops the program name. "journalctl -a -p 3 -t
        // NetworkManager-dispatcher" becomes five arguments, of which mid(5 - 2) leaves "-t" and
        // the name.
        const QStringList arguments = QProcess::splitCommand(viewer->commandLine()).mid(1);
        QCOMPARE(arguments.mid(arguments.size() - 2),
                 (QStringList { QStringLiteral("-t"), identifier }));
        const QString output = journalOutput(fixture, arguments);
        // One newline is one entry. In the second round this also shows that the first round's
        // identifier is no longer part of the query, as its entry would add a line.
        QCOMPARE(output.count(QLatin1Char('\n')), 1);
        QTRY_COMPARE(viewText(viewer.get()), shownAs(output));
        // The shown text is a single line here, so it can go to the parser as it is, closing the
        // circle from offered name to filtered line and back.
        QCOMPARE(LineIngestion::identifierOfLine(shownAs(output)), identifier);
    }
    viewer->close();
}

void TestViewerIdentifiers::unknownIdentifierTold()
{
    // journalctl's -t is exact: a word in the wrong case, or one it does
    // not know, gives no entries, which the row beside it explains.
    auto viewer = shownViewer();
    QVERIFY(viewer);
    // The hint compares with the identifiers seen so far, so the list must be complete before a
    // word can be called unknown.
    QCOMPARE(offered(viewer.get()), offeredIdentifiers());
    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    auto *hint = child<QLabel>(viewer.get(), "identifierHintLabel");
    QVERIFY(!hint->isVisible());
    // Three cases at once: a word that differs from a seen name only in case gets a suggestion,
    // "sshd" is known and is not mentioned, and "nosuch" resembles nothing and gets no suggestion.
    box->setText(QStringLiteral("networkmanager-dispatcher sshd nosuch"));
    QTest::keyClick(box, Qt::Key_Return);
    const QString output
        = journalOutput(fixture, QProcess::splitCommand(viewer->commandLine()).mid(1));
    QTRY_COMPARE(viewText(viewer.get()), shownAs(output));
    QCOMPARE(hint->text(),
             QStringLiteral("networkmanager-dispatcher is not among the identifiers seen in this "
                            "journal; did you mean NetworkManager-dispatcher?\n"
                            "nosuch is not among the identifiers seen in this journal."));
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->textFormat(), Qt::PlainText);

    // The known spelling, accepted as well, adds nothing to tell.
    const QString told = hint->text();
    // This word joins those already accepted, so the hint about the two unknown ones has to stay
    // exactly as it was.
    box->setText(QStringLiteral("NetworkManager-dispatcher"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(hint->text(), told);

    // Cleared, nothing is left to tell.
    child<QPushButton>(viewer.get(), "clearButton")->click();
    QCOMPARE(hint->text(), QString());
    QVERIFY(!hint->isVisible());
    viewer->close();
}

void TestViewerIdentifiers::chosenEntryAcceptedOnce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("accepted");
    QTest::newRow("mouse click on an entry")
        << QStringLiteral("gno") << QStringLiteral("click") << QStringLiteral("gnome-shell");
    QTest::newRow("arrow key and Return") << QStringLiteral("org") << QStringLiteral("down, return")
                                          << QStringLiteral("org.gnome.Shell.desktop");
    // The first Down selects the first entry, the second Down the next. systemd-logind comes
    // before systemd-journald in the journal and in the list, which is not alphabetical, so two
    // presses end on systemd-journald.
    QTest::newRow("arrow keys to the second entry and Enter")
        << QStringLiteral("systemd") << QStringLiteral("down, down, enter")
        << QStringLiteral("systemd-journald");
    // "syst" is no identifier of the journal, but with nothing selected in the list the typed text
    // is taken and not completed to the nearest entry.
    QTest::newRow("Return with no entry chosen accepts what was typed")
        << QStringLiteral("syst") << QStringLiteral("return") << QStringLiteral("syst");
}

// A key pressed in the open list can act twice, once as the completer's activation and once as
// Return in the box. The test therefore checks both the result and the number of queries started.
void TestViewerIdentifiers::chosenEntryAcceptedOnce()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, accepted);

    auto viewer = shownViewer();
    QVERIFY(viewer);
    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    QCompleter *completer = box->completer();
    QAbstractItemView *popup = completer->popup();
    box->setFocus();
    // QLineEdit connects itself to its completer when it gains the focus, so typing has to wait
    // for that.
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, typed);
    QTRY_VERIFY(popup->isVisible());

    // Created after the typing, so that it counts only the queries started by accepting.
    QSignalSpy starts(viewer.get(), &ShowBootLog::queryStarted);
    // Keys go where the window system sends them while the list is open: to
    // the list, which hands what it does not handle on to the box.
    for (const QString &step : how.split(QStringLiteral(", "))) {
        if (step == QLatin1String("click")) {
            // The popup's model holds only the matches, so row 0 is the first entry visible in the
            // list, not the first name of the journal.
            const QModelIndex first = popup->model()->index(0, 0);
            QCOMPARE(first.data().toString(), accepted);
            // visualRect is in viewport coordinates, and item views take their mouse events there,
            // so the click goes to the viewport and not to the popup itself.
            QTest::mouseClick(popup->viewport(), Qt::LeftButton, {},
                              popup->visualRect(first).center());
        } else if (step == QLatin1String("down")) {
            QTest::keyClick(popup, Qt::Key_Down);
        } else if (step == QLatin1String("return")) {
            QTest::keyClick(popup, Qt::Key_Return);
        } else if (step == QLatin1String("enter")) {
            QTest::keyClick(popup, Qt::Key_Enter);
        }
    }

    const QString filtered
        = QStringLiteral("journalctl -a -p 3 -t ") + JournalSource::quoteArgument(accepted);
    QTRY_COMPARE(viewer->commandLine(), filtered);
    // A completer normally writes the chosen entry into its line edit. Here the name moves to the
    // label and the box has to end up empty, ready for the next word.
    QTRY_COMPARE(box->text(), QString());
    QVERIFY(!popup->isVisible());
    QCOMPARE(child<QLabel>(viewer.get(), "acceptedIdentifierLabel")->text(),
             accepted + QStringLiteral("  "));
    // Whatever arrives later from the event loop starts no second query.
    const QString expected
        = shownAs(journalOutput(fixture, QProcess::splitCommand(filtered).mid(1)));
    QTRY_COMPARE(viewText(viewer.get()), expected);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(starts.first().first().toString(), filtered);
    viewer->close();
}

void TestViewerIdentifiers::escapeClosesOnlyTheList_data()
{
    // The window system hands keys to the open list; the box has the
    // keyboard focus meanwhile, and its shortcuts are looked up from there.
    QTest::addColumn<bool>("toList");
    QTest::newRow("key to the list") << true;
    QTest::newRow("key to the box") << false;
}

void TestViewerIdentifiers::escapeClosesOnlyTheList()
{
    QFETCH(bool, toList);
    auto viewer = shownViewer();
    QVERIFY(viewer);
    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    auto *label = child<QLabel>(viewer.get(), "acceptedIdentifierLabel");
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, QStringLiteral("sshd"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(label->text(), QStringLiteral("sshd  "));
    // Kept for comparison after Escape: "sshd" is accepted at this point, and "gno" will be typed
    // but not accepted.
    const QString command = viewer->commandLine();

    QAbstractItemView *popup = box->completer()->popup();
    QTest::keyClicks(box, QStringLiteral("gno"));
    QTRY_VERIFY(popup->isVisible());
    QSignalSpy starts(viewer.get(), &ShowBootLog::queryStarted);
    // The cast gives both branches a common type; QAbstractItemView and QLineEdit pointers do not
    // convert to each other.
    QTest::keyClick(toList ? static_cast<QWidget *>(popup) : box, Qt::Key_Escape);

    QVERIFY(!popup->isVisible());
    QVERIFY(viewer->isVisible());
    // Escape takes back only the list. The half-typed word, the accepted identifier and the query
    // all stay.
    QCOMPARE(box->text(), QStringLiteral("gno"));
    QCOMPARE(label->text(), QStringLiteral("sshd  "));
    QCOMPARE(viewer->commandLine(), command);
    QCOMPARE(starts.count(), 0);

    // With the list closed, Escape in the box clears the identifiers.
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(label->text(), QString());
    // The spy has been counting since before the first Escape, so a count of 1 belongs to the
    // second one alone.
    QCOMPARE(starts.count(), 1);
    viewer->close();
}

// The class with Q_OBJECT is defined in a .cpp file, so moc's output has to be included after it.
QTEST_MAIN(TestViewerIdentifiers)
#include "tst_vieweridentifiers.moc"
