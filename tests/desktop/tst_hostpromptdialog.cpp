/*
 * Builds the dialog from a host's name, title, instruction and list of prompts, and checks its
 * fields, its labels and the ways of leaving it. The widgets are found by object name, with the
 * prompt's index at the end, as in promptEdit0. Tests of the texts never show the dialog; the test
 * of the endings runs it modally and acts on it from a ModalAnswer callback.
 */
#include "desktop/hostpromptdialog.h"
#include "modalhelper.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The box of a host's own questions: a field per prompt, hidden or shown as
// the host says, the host's words as plain bounded text, and Cancel.
class TestHostPromptDialog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void fieldsFollowThePrompts();
    void hostTextIsPlainAndBounded();
    void endings_data();
    void endings();
};

void TestHostPromptDialog::cleanup()
{
    // Runs after each test and data row, and waits up to five seconds for top-level widgets to go,
    // so that no dialog reaches the next one.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestHostPromptDialog::fieldsFollowThePrompts()
{
    // The flag of a prompt says whether typing may be seen: false gives the password field, true
    // the plain one.
    HostPromptDialog dialog(QStringLiteral("web"), QString(), QStringLiteral("Welcome."),
                            { { QStringLiteral("Password: "), false },
                              { QStringLiteral("Code from your token: "), true } });
    QCOMPARE(dialog.count(), 2);
    auto *hidden = dialog.findChild<QLineEdit *>(QStringLiteral("promptEdit0"));
    auto *shown = dialog.findChild<QLineEdit *>(QStringLiteral("promptEdit1"));
    QVERIFY(hidden && shown);
    QCOMPARE(hidden->echoMode(), QLineEdit::Password);
    QVERIFY(hidden->inputMethodHints() & Qt::ImhSensitiveData);
    QCOMPARE(shown->echoMode(), QLineEdit::Normal);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("promptLabel1"))->text(),
             QStringLiteral("Code from your token: "));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("instructionLabel"))->text(),
             QStringLiteral("Welcome."));
    // No title from the host: no label for it.
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("titleLabel")));
    QVERIFY(dialog.windowTitle().contains(QLatin1String("web")));
}

void TestHostPromptDialog::hostTextIsPlainAndBounded()
{
    const QString markup = QStringLiteral("<b>bold</b> <a href=\"file:///etc\">link</a>");
    // Far longer than a label may hold, so that the instruction has to be cut.
    const QString flood(100000, QLatin1Char('x'));
    HostPromptDialog dialog(markup, markup, flood, { { markup, false } });
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    QVERIFY(!labels.isEmpty());
    for (QLabel *label : labels) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
        // More than the limit itself is allowed, because a cut text keeps its first textLimit
        // characters and has the "(cut)" mark after them.
        QVERIFY(label->text().size() <= 2 * HostPromptDialog::textLimit);
    }
    const QString instruction
        = dialog.findChild<QLabel *>(QStringLiteral("instructionLabel"))->text();
    QVERIFY(instruction.startsWith(flood.left(HostPromptDialog::textLimit)));
    QVERIFY(instruction.endsWith(QLatin1String("(cut)")));
}

void TestHostPromptDialog::endings_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("Connect") << "connect" << false;
    QTest::newRow("Return") << "return" << false;
    QTest::newRow("Cancel") << "cancel" << true;
    QTest::newRow("Escape") << "escape" << true;
    QTest::newRow("close button") << "close" << true;
}

void TestHostPromptDialog::endings()
{
    QFETCH(QString, how);
    QFETCH(bool, cancelled);
    // The letter outside ASCII takes two bytes in UTF-8, so these 7 characters must come back as 8
    // bytes.
    const QString typed = QStringLiteral("c\u00f6de 42");
    HostPromptDialog dialog(QStringLiteral("web"), QString(), QString(),
                            { { QStringLiteral("Code: "), true } });
    // Has to exist before exec(), which does not return until the dialog is closed; the callback
    // types the text and then ends the dialog in the row's way.
    ModalAnswer answer([how, typed](QWidget *w) {
        auto *field = w->findChild<QLineEdit *>(QStringLiteral("promptEdit0"));
        QVERIFY(field);
        field->insert(typed);
        if (how == QLatin1String("connect"))
            w->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        else if (how == QLatin1String("return"))
            QTest::keyClick(field, Qt::Key_Return);
        else if (how == QLatin1String("cancel"))
            w->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(field, Qt::Key_Escape);
        else
            w->close();
    });
    dialog.exec();
    QVERIFY(answer.fired());
    QCOMPARE(dialog.wasCancelled(), cancelled);
    // Checked for the cancelled rows too: the typed text stays readable after Cancel, so a caller
    // has to ask wasCancelled() before using an answer.
    QCOMPARE(QByteArray(dialog.answer(0)), typed.toUtf8());
}

QTEST_MAIN(TestHostPromptDialog)
#include "tst_hostpromptdialog.moc"
