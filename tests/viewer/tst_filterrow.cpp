/*
 * Drives a FilterRow through a label, a line edit and two buttons, and checks the words it holds,
 * the label and hint it shows and how often it emits changed. Tests that need no focus build a
 * RowWindow directly; those that open the completion list take one from shown(). The functions
 * ending in _data fill tables whose columns the test of the same name fetches by name and type, so
 * both must be altered together. The RowWindow objects are local to a test, so only the constant
 * list of units is shared. QtTest runs cleanup() after every data row, when those locals are
 * already gone.
 */
#include "viewer/filterrow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A row's widgets in a window of their own, the way a form lays them out.
struct RowWindow
{
    // The row gets only the label and the box. The buttons merely stand beside it until a test
    // passes them to connectButtons(), which lets buttonsAndReturn() check both cases.
    RowWindow()
    {
        auto *layout = new QHBoxLayout(&window);
        label = new QLabel(&window);
        box = new QLineEdit(&window);
        filter = new QPushButton(QStringLiteral("Filter"), &window);
        clear = new QPushButton(QStringLiteral("Clear"), &window);
        layout->addWidget(label);
        layout->addWidget(box);
        layout->addWidget(filter);
        layout->addWidget(clear);
        row = new FilterRow(label, box, &window);
    }

    // Parent of the label, the box and the buttons, so its destructor deletes them and the raw
    // pointers below must not be deleted by hand.
    QWidget window;
    QLabel *label;
    QLineEdit *box;
    QPushButton *filter;
    QPushButton *clear;
    FilterRow *row;
};

// Order and spelling matter to the tests: "ss" matches exactly the second and third entries, in
// that order, "cr" only the first, and the last one has no suffix.
const QStringList units = { QStringLiteral("cron.service"), QStringLiteral("sshd.service"),
                            QStringLiteral("ssh-agent.service"), QStringLiteral("systemd-logind") };

} // namespace

// One filter row on real widgets: the words it accepts and shows, what
// its buttons and Return do, and a pick from its completion list, which
// is accepted once, while Return and Escape in the open list act on the
// list alone.
class TestFilterRow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void acceptsWords_data();
    void acceptsWords();
    void buttonsAndReturn_data();
    void buttonsAndReturn();
    void forgetKeepsTheBoxAndSaysNothing();
    void offeredValues();
    void unknownWordsTold_data();
    void unknownWordsTold();
    void listKeys_data();
    void listKeys();

private:
    std::unique_ptr<RowWindow> shown();
};

// The completion list is a top-level widget of its own, so a list left open is caught here as well
// as a window. The class name in the message tells which of them it was.
void TestFilterRow::cleanup()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

// Gives a row ready for typed keys, with the units on offer. Returns null when the window does not
// become active or the box does not get the focus in time, so callers must verify the pointer
// before they use it.
std::unique_ptr<RowWindow> TestFilterRow::shown()
{
    auto row = std::make_unique<RowWindow>();
    row->row->setOffered(units);
    row->window.show();
    if (!QTest::qWaitForWindowActive(&row->window))
        return nullptr;
    // Focus takes effect only in an active window, hence the wait for activation before this and
    // the wait for the focus after it.
    row->box->setFocus();
    if (!QTest::qWaitFor([&] { return row->box->hasFocus(); }))
        return nullptr;
    return row;
}

// "typed" holds texts accepted one after the other on the same row; "words" is what the row holds
// after the last of them.
void TestFilterRow::acceptsWords_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("one word") << QStringList { "sshd" } << QStringList { "sshd" };
    QTest::newRow("two words, in the order typed")
        << QStringList { "sshd cron" } << QStringList { "sshd", "cron" };
    QTest::newRow("in the order accepted")
        << QStringList { "sshd", "app", "cron" } << QStringList { "sshd", "app", "cron" };
    // The first text gives sshd and cron, the second adds nothing, and the third adds only app, at
    // the end. A repeated word keeps its first place.
    QTest::newRow("once each") << QStringList { "sshd cron", " sshd\t", "cron sshd app" }
                               << QStringList { "sshd", "cron", "app" };
    QTest::newRow("nothing typed") << QStringList { QString() } << QStringList();
    // The no-break space and the ideographic space must separate words too, not only the ASCII
    // blanks.
    QTest::newRow("blanks of every kind")
        << QStringList { QStringLiteral(" \t\u00a0\u3000 ") } << QStringList();
    QTest::newRow("markup stays text") << QStringList { "<b>x</b>" } << QStringList { "<b>x</b>" };
}

void TestFilterRow::acceptsWords()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, words);
    RowWindow row;
    QSignalSpy changed(row.row, &FilterRow::changed);
    for (const QString &text : typed) {
        // Without this the box would be empty from the start and the check below would prove
        // nothing. It also shows that accept() takes its argument and not what the box holds.
        row.box->setText(QStringLiteral("left over"));
        row.row->accept(text);
        QCOMPARE(row.box->text(), QString());
    }
    // Every acceptance asks for a restart, also one that adds nothing.
    QCOMPARE(changed.count(), typed.size());
    QCOMPARE(row.row->words(), words);
    // Two spaces follow each word, the last one included, so no words means an empty label.
    QString label;
    for (const QString &word : words)
        label += word + QStringLiteral("  ");
    QCOMPARE(row.label->text(), label);
}

void TestFilterRow::buttonsAndReturn_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("joined to the row") << true;
    // The viewer's form joins them to slots of its own.
    QTest::newRow("left to the owner") << false;
}

void TestFilterRow::buttonsAndReturn()
{
    QFETCH(bool, connected);
    RowWindow row;
    if (connected)
        row.row->connectButtons(row.filter, row.clear);
    QSignalSpy changed(row.row, &FilterRow::changed);

    // When joined, Return accepts sshd and the Filter click accepts cron and app together: three
    // words, but two signals. When not joined, neither has an effect.
    row.box->setText(QStringLiteral("sshd"));
    QTest::keyClick(row.box, Qt::Key_Return);
    row.box->setText(QStringLiteral("cron app"));
    row.filter->click();
    QCOMPARE(row.row->words(), connected ? QStringList({ "sshd", "cron", "app" }) : QStringList());
    QCOMPARE(changed.count(), connected ? 2 : 0);

    // Clear also drops text that was typed but not accepted, and counts as the third change. With
    // the buttons left to the owner, the text stays.
    row.box->setText(QStringLiteral("typed"));
    row.clear->click();
    QVERIFY(row.row->words().isEmpty());
    QCOMPARE(row.label->text(), QString());
    QCOMPARE(row.box->text(), connected ? QString() : QStringLiteral("typed"));
    QCOMPARE(changed.count(), connected ? 3 : 0);
}

// Sets forget() against clear(): both drop the words and empty the label, but only clear() empties
// the box and emits changed.
void TestFilterRow::forgetKeepsTheBoxAndSaysNothing()
{
    RowWindow row;
    QSignalSpy changed(row.row, &FilterRow::changed);
    row.row->accept(QStringLiteral("sshd cron"));
    QCOMPARE(changed.count(), 1);
    row.box->setText(QStringLiteral("half typed"));

    row.row->forget();
    QVERIFY(row.row->words().isEmpty());
    QCOMPARE(row.label->text(), QString());
    QCOMPARE(row.box->text(), QStringLiteral("half typed"));
    QCOMPARE(changed.count(), 1);

    row.row->accept(QStringLiteral("app"));
    row.row->clear();
    QVERIFY(row.row->words().isEmpty());
    QCOMPARE(row.box->text(), QString());
    // One signal from the first accept(), none from forget(), then one each from the second
    // accept() and from clear().
    QCOMPARE(changed.count(), 3);
}

void TestFilterRow::offeredValues()
{
    auto row = shown();
    QVERIFY(row);
    QCompleter *completer = row->box->completer();
    QCOMPARE(completer, row->row->completer());
    QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(completer->completionMode(), QCompleter::PopupCompletion);

    // Capitals against lower-case units show that the case is ignored: sshd.service and
    // ssh-agent.service match, which makes the two completions below.
    QTest::keyClicks(row->box, QStringLiteral("SS"));
    QTRY_VERIFY(completer->popup()->isVisible());
    QCOMPARE(completer->completionCount(), 2);

    // More values join the open list.
    row->row->addOffered({ QStringLiteral("sshguard"), QStringLiteral("kernel") });
    QCOMPARE(row->row->offered(), units + QStringList({ "sshguard", "kernel" }));
    // Of the two new values only sshguard begins with the typed letters, so the count goes from
    // two to three while the list stays open.
    QTRY_COMPARE(completer->completionCount(), 3);
    QVERIFY(completer->popup()->isVisible());
    row->row->addOffered({});
    QCOMPARE(row->row->offered().size(), units.size() + 2);

    // closeList() reports whether there was an open list to close, so the second call returns
    // false.
    QVERIFY(row->row->closeList());
    QVERIFY(!completer->popup()->isVisible());
    QVERIFY(!row->row->closeList());

    // Unlike addOffered(), this replaces the earlier values. Values on offer never become accepted
    // words by themselves.
    row->row->setOffered({ QStringLiteral("only") });
    QCOMPARE(row->row->offered(), QStringList { QStringLiteral("only") });
    QVERIFY(row->row->words().isEmpty());
    row->window.close();
}

// "hint" is the whole text expected after "typed" is accepted, built from the two patterns that
// unknownWordsTold() passes to setHint(); empty means that the hint label stays hidden.
void TestFilterRow::unknownWordsTold_data()
{
    QTest::addColumn<bool>("unitNames");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");
    const QStringList identifiers = { QStringLiteral("CRON"), QStringLiteral("sshd"),
                                      QStringLiteral("\u00c4rger"), QStringLiteral("kernel") };
    QTest::newRow("known") << false << identifiers << "sshd kernel" << QString();
    QTest::newRow("other case, with the known spelling") << false << identifiers << "cron"
                                                         << "cron unknown; CRON?";
    QTest::newRow("other case beyond ASCII") << false << identifiers << QStringLiteral("\u00e4RGER")
                                             << QStringLiteral("\u00e4RGER unknown; \u00c4rger?");
    QTest::newRow("unknown, nothing like it") << false << identifiers << "sshd nosuch"
                                              << "nosuch unknown.";
    // Sshd differs from an offered value only in case and gets the suggestion, nosuch resembles
    // none and gets the plain pattern; a newline joins the two.
    QTest::newRow("each word its own line") << false << identifiers << "Sshd nosuch"
                                            << "Sshd unknown; sshd?\nnosuch unknown.";
    QTest::newRow("nothing offered yet: nothing told")
        << false << QStringList() << "x" << QString();
    QTest::newRow("a prefix is not a name") << false << identifiers << "ssh"
                                            << "ssh unknown.";
    QTest::newRow("unit without a suffix is its service") << true << units << "cron" << QString();
    QTest::newRow("unit with a suffix") << true << units << "systemd-logind" << QString();
    // Both rules at once: SSHD stands for a service without its suffix and differs in case, so the
    // suggestion is the full unit name.
    QTest::newRow("unit in another case") << true << units << "SSHD"
                                          << "SSHD unknown; sshd.service?";
    QTest::newRow("unit glob that matches") << true << units << "ssh*" << QString();
    QTest::newRow("unit glob that matches none") << true << units << "nfs*"
                                                 << "nfs* unknown.";
    // The same word matches as a glob under UnitName; here the asterisk is an ordinary character
    // and no offered value is spelled that way.
    QTest::newRow("exact rows take no globs") << false << units << "ssh*"
                                              << "ssh* unknown.";
}

void TestFilterRow::unknownWordsTold()
{
    QFETCH(bool, unitNames);
    QFETCH(QStringList, offered);
    QFETCH(QString, typed);
    QFETCH(QString, hint);

    RowWindow row;
    auto *hintLabel = new QLabel(&row.window);
    row.window.layout()->addWidget(hintLabel);
    // In the patterns %1 stands for the word as typed and %2 for the offered value that differs
    // from it only in case.
    row.row->setHint(hintLabel, QStringLiteral("%1 unknown."), QStringLiteral("%1 unknown; %2?"),
                     unitNames ? FilterRow::Spelling::UnitName : FilterRow::Spelling::Exact);
    row.row->setOffered(offered);
    // isVisible() is true only for a widget whose window is shown, so the check of the hint's
    // visibility further down needs this.
    row.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row.window));
    QVERIFY(hintLabel->isHidden());
    row.row->accept(typed);
    QCOMPARE(hintLabel->text(), hint);
    QCOMPARE(row.row->hint(), hint);
    QCOMPARE(hintLabel->isVisible(), !hint.isEmpty());
    QCOMPARE(hintLabel->textFormat(), Qt::PlainText);

    // Values that come later are taken into account as they come.
    if (!offered.isEmpty()) {
        // Offering the typed words themselves makes all of them known, so a hint still on show
        // must go without another accept().
        row.row->addOffered(FilterRow::splitWords(typed));
        QCOMPARE(hintLabel->text(), QString());
        QVERIFY(hintLabel->isHidden());
    }
    row.row->clear();
    QCOMPARE(hintLabel->text(), QString());
}

// "keys" lists key names parted by a comma and a space, pressed in that order once "typed" has
// opened the list. "boxAfter" and "listOpen" describe the state after the last key.
void TestFilterRow::listKeys_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("boxAfter");
    QTest::addColumn<bool>("listOpen");
    QTest::newRow("Escape closes only the list") << "ss"
                                                 << "escape" << QStringList() << "ss" << false;
    QTest::newRow("Return on a chosen entry accepts it")
        << "ss"
        << "down, return" << QStringList { "sshd.service" } << "" << false;
    QTest::newRow("Enter on the second entry")
        << "ss"
        << "down, down, enter" << QStringList { "ssh-agent.service" } << "" << false;
    // An open list without a current entry must not swallow Return or pick its first match: the
    // word is the typed ss, not sshd.service.
    QTest::newRow("Return with nothing chosen accepts what was typed")
        << "ss"
        << "return" << QStringList { "ss" } << "" << false;
    QTest::newRow("a click on an entry")
        << "cr"
        << "click" << QStringList { "cron.service" } << "" << false;
    // The letter reaches the box through the list, and the list stays open because both ssh units
    // still match the longer text.
    QTest::newRow("other keys go on typing") << "ss"
                                             << "h" << QStringList() << "ssh" << true;
}

void TestFilterRow::listKeys()
{
    QFETCH(QString, typed);
    QFETCH(QString, keys);
    QFETCH(QStringList, words);
    QFETCH(QString, boxAfter);
    QFETCH(bool, listOpen);

    auto row = shown();
    QVERIFY(row);
    row->row->connectButtons(row->filter, row->clear);
    QSignalSpy changed(row->row, &FilterRow::changed);
    QAbstractItemView *popup = row->box->completer()->popup();
    QTest::keyClicks(row->box, typed);
    QTRY_VERIFY(popup->isVisible());

    // Keys go where the window system sends them while the list is open: to
    // the list, which hands what it does not handle on to the box.
    for (const QString &key : keys.split(QStringLiteral(", "))) {
        // A name not handled in this chain is typed as plain characters, as with "h". The click
        // goes to the first row of the filtered list, which is cron.service after "cr".
        if (key == QLatin1String("escape"))
            QTest::keyClick(popup, Qt::Key_Escape);
        else if (key == QLatin1String("down"))
            QTest::keyClick(popup, Qt::Key_Down);
        else if (key == QLatin1String("return"))
            QTest::keyClick(popup, Qt::Key_Return);
        else if (key == QLatin1String("enter"))
            QTest::keyClick(popup, Qt::Key_Enter);
        else if (key == QLatin1String("click"))
            QTest::mouseClick(popup->viewport(), Qt::LeftButton, {},
                              popup->visualRect(popup->model()->index(0, 0)).center());
        else
            QTest::keyClicks(popup, key);
    }
    // Waits, because the box may get its final text only after events that the completer has
    // queued are handled.
    QTRY_COMPARE(row->box->text(), boxAfter);
    QCOMPARE(row->row->words(), words);
    QCOMPARE(popup->isVisible(), listOpen);
    // Whatever the completer still has queued accepts nothing more.
    QCoreApplication::processEvents();
    QCOMPARE(row->row->words(), words);
    // A pick must be accepted once: a second acceptance would add no word, as words are kept once,
    // and would show only in this count.
    QCOMPARE(changed.count(), words.isEmpty() ? 0 : 1);
    QVERIFY(row->window.isVisible());
    // The row that goes on typing ends with its list open; it has to be closed here so that no
    // popup outlasts the test.
    if (listOpen)
        QVERIFY(row->row->closeList());
    row->window.close();
}

QTEST_MAIN(TestFilterRow)
#include "tst_filterrow.moc"
