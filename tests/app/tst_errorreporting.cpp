/*
 * Checks the error boxes, warnings and password dialog by answering them as a user would. These
 * windows block their caller until they close, so each test first creates a ModalAnswer with an
 * action to run on the window, then makes the blocking call, and afterwards checks fired() to know
 * that a window really appeared. The helpers build those actions: look() records a message box
 * before passing it on, answerWith() picks a button or key, and typeThen() fills in the password
 * field and ends the dialog. Data rows name the way of ending as a plain word.
 */
#include "modalhelper.h"

#include "desktop/exceptions.h"
#include "desktop/passworddialog.h"
#include "desktop/secrettext.h"
#include "run/error.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// Holds copies of what a message box showed, because the box may be gone by the time the test
// compares. The defaults match no expected box, so a window of another kind leaves the comparisons
// to fail.
struct BoxLook
{
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

// Notes what the box looks like, then runs `then` on it.
ModalAnswer::Action look(BoxLook *seen, ModalAnswer::Action then)
{
    // The record is held by pointer and must outlive the ModalAnswer, so tests declare it first.
    // The follow-up action is copied into the lambda, which runs after look() has returned.
    return [seen, then](QWidget *window) {
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            for (QAbstractButton *button : box->buttons())
                seen->buttons << box->standardButton(button);
            seen->icon = box->icon();
            seen->title = box->windowTitle();
            seen->text = box->text();
        }
        // This comes last, since it closes the box and its buttons and text could not be relied on
        // afterwards.
        then(window);
    };
}

// Turns the word from a data row into an action. Escape is the fallback, so "escape" needs no
// branch and any word not listed ends up there as well.
ModalAnswer::Action answerWith(const QString &how)
{
    if (how == QLatin1String("yes"))
        return ModalAnswer::clickButton(QMessageBox::Yes);
    if (how == QLatin1String("no"))
        return ModalAnswer::clickButton(QMessageBox::No);
    if (how == QLatin1String("ok"))
        return ModalAnswer::clickButton(QMessageBox::Ok);
    if (how == QLatin1String("close"))
        return ModalAnswer::close();
    return ModalAnswer::pressEscape();
}

// Types `text` as key presses that carry it, like an input method would;
// QTest's own typing takes Latin-1 only.
void typeInto(QWidget *field, const QString &text)
{
    // Going by code points keeps a character outside the 16-bit range, such as U+1F511, in one key
    // event. Going by QChar would send its two surrogate halves separately.
    const QVector<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints) {
        const QString chunk = QString::fromUcs4(&codePoint, 1);
        // The key code is 0 because the line edit inserts the text that the event carries,
        // whichever key it names. The event can live on the stack, as sendEvent() delivers it
        // before returning.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, chunk);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, chunk);
        QApplication::sendEvent(field, &release);
    }
}

// Types into the password field of the dialog that opened, then ends it.
ModalAnswer::Action typeThen(const QString &typed, const QString &how)
{
    return [typed, how](QWidget *window) {
        // The field and the buttons are looked up by object name, so renaming them in the dialog
        // breaks these tests.
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        QVERIFY(field);
        typeInto(field, typed);
        // Return and Escape go to the field, where the focus is while typing, so the tests also
        // cover that the dialog gets to see these keys. A word not listed here closes the window.
        if (how == QLatin1String("return"))
            QTest::keyClick(field, Qt::Key_Return);
        else if (how == QLatin1String("connect"))
            window->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(field, Qt::Key_Escape);
        else if (how == QLatin1String("cancel"))
            window->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        else
            window->close();
    };
}

} // namespace

class TestErrorReporting : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row. A box or dialog still alive at that point would be left over from
    // the test, and could be mistaken for the window of the next one.
    void cleanup();

    void silentErrorShowsNothing();
    void errorWithoutRetry_data();
    void errorWithoutRetry();
    void errorWithRetry_data();
    void errorWithRetry();
    void errorThrownByPointer();
    void warningHasOneButton();
    void userAcceptsWarning_data();
    void userAcceptsWarning();
    void passwordDialogForm();
    void passwordDialogEnds_data();
    void passwordDialogEnds();
    void passwordDialogWithCancel_data();
    void passwordDialogWithCancel();
    void passwordAsUtf8Bytes();
    void passwordAskedTwice();
    void wipeZeroesEveryByte();
};

void TestErrorReporting::cleanup()
{
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// An Error made without a message stands for a failure that needs no box. The prepared answer must
// stay unused, and no retry may be reported.
void TestErrorReporting::silentErrorShowsNothing()
{
    Error error;
    ModalAnswer answer(ModalAnswer::close(), 1000);
    error.showErrorBox();
    QVERIFY(!answer.fired());
    QVERIFY(!error.userWantsRetry());
}

void TestErrorReporting::errorWithoutRetry_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << QStringLiteral("ok");
    QTest::newRow("Escape") << QStringLiteral("escape");
}

void TestErrorReporting::errorWithoutRetry()
{
    QFETCH(QString, how);
    // The second argument says whether the box offers a retry. With false there is a single OK
    // button, which Qt also uses for Escape, so both rows end the box and neither asks for a
    // retry.
    Error error(QStringLiteral("Could not connect to h.example"), false);
    QVERIFY(!error.userWantsRetry());
    BoxLook seen;
    ModalAnswer answer(look(&seen, answerWith(how)));
    error.showErrorBox();
    QVERIFY(answer.fired());
    QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton> { QMessageBox::Ok });
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.text, QStringLiteral("Could not connect to h.example"));
    QCOMPARE(seen.title, QString());
    QVERIFY(!error.userWantsRetry());
}

// Yes alone means retry. Escape and the close button count as No, so dismissing the box never
// repeats the action.
void TestErrorReporting::errorWithRetry_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("retry");
    QTest::newRow("Yes") << QStringLiteral("yes") << true;
    QTest::newRow("No") << QStringLiteral("no") << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("close button") << QStringLiteral("close") << false;
}

void TestErrorReporting::errorWithRetry()
{
    QFETCH(QString, how);
    QFETCH(bool, retry);
    Error error(QStringLiteral("Try again?"), true);
    BoxLook seen;
    ModalAnswer answer(look(&seen, answerWith(how)));
    error.showErrorBox();
    QVERIFY(answer.fired());
    // Lists compare in order, so this checks Yes before No as well as the absence of further
    // buttons.
    QCOMPARE(seen.buttons,
             (QList<QMessageBox::StandardButton> { QMessageBox::Yes, QMessageBox::No }));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(error.userWantsRetry(), retry);
}

void TestErrorReporting::errorThrownByPointer()
{
    bool caught = false;
    try {
        // Errors are thrown as pointers, so the handler must catch Error * and not a reference.
        // Whoever catches one owns it and deletes it, after the last question about a retry.
        throw new Error(QStringLiteral("thrown"), false);
    } catch (Error *error) {
        caught = true;
        ModalAnswer answer(ModalAnswer::accept());
        error->showErrorBox();
        QVERIFY(answer.fired());
        QCOMPARE(answer.text(), QStringLiteral("thrown"));
        QVERIFY(!error->userWantsRetry());
        delete error;
    }
    // Without this the test would pass even if the handler, with all its checks, had never run.
    QVERIFY(caught);
}

void TestErrorReporting::warningHasOneButton()
{
    BoxLook seen;
    ModalAnswer answer(look(&seen, ModalAnswer::accept()));
    Exceptions::warning(QStringLiteral("Please provide a username!"));
    QVERIFY(answer.fired());
    QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton> { QMessageBox::Ok });
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.title, QString());
    QCOMPARE(seen.text, QStringLiteral("Please provide a username!"));
}

void TestErrorReporting::userAcceptsWarning_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Yes") << QStringLiteral("yes") << true;
    QTest::newRow("No") << QStringLiteral("no") << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("close button") << QStringLiteral("close") << false;
}

void TestErrorReporting::userAcceptsWarning()
{
    QFETCH(QString, how);
    QFETCH(bool, accepted);
    BoxLook seen;
    ModalAnswer answer(look(&seen, answerWith(how)));
    // The return value is the user's decision, available as soon as the box has closed. Only Yes
    // gives true, so a question about trust that is dismissed counts as refused.
    const bool result = Exceptions::userAcceptsWarning(QStringLiteral("Trust this host?"));
    QVERIFY(answer.fired());
    QCOMPARE(seen.buttons,
             (QList<QMessageBox::StandardButton> { QMessageBox::Yes, QMessageBox::No }));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.title, QString());
    QCOMPARE(seen.text, QStringLiteral("Trust this host?"));
    QCOMPARE(result, accepted);
}

void TestErrorReporting::passwordDialogForm()
{
    PasswordDialog dialog(nullptr, QStringLiteral("Pass phrase for /keys/id:"));
    QCOMPARE(dialog.objectName(), QStringLiteral("PasswordDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tavrin - Password required"));
    // Size, minimum and maximum are equal, which fixes the dialog at 428 by 80.
    QCOMPARE(dialog.size(), QSize(428, 80));
    QCOMPARE(dialog.minimumSize(), QSize(428, 80));
    QCOMPARE(dialog.maximumSize(), QSize(428, 80));
    QVERIFY(dialog.isWindow());
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("textLabel"));
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("acceptButton"));
    QVERIFY(label && field && button);
    QCOMPARE(label->text(), QStringLiteral("Pass phrase for /keys/id:"));
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    // The hints ask an input method not to display or remember what is typed; the echo mode covers
    // just the field's own drawing.
    QVERIFY(field->inputMethodHints() & Qt::ImhHiddenText);
    QVERIFY(field->inputMethodHints() & Qt::ImhSensitiveData);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    // The field covers x from 10 to 330 and the button starts at 340, so they do not overlap in
    // the plain form without Cancel.
    QCOMPARE(field->geometry(), QRect(10, 50, 321, 23));
    QCOMPARE(button->geometry(), QRect(340, 50, 81, 23));
}

void TestErrorReporting::passwordDialogEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Connect") << QStringLiteral("connect") << QStringLiteral("s3cret");
    QTest::newRow("Return") << QStringLiteral("return") << QStringLiteral("s3cret");
    QTest::newRow("Escape keeps what was typed")
        << QStringLiteral("escape") << QStringLiteral("half");
    // With nothing typed the password must still be a valid pointer, to an empty string and not
    // null.
    QTest::newRow("Escape with nothing typed") << QStringLiteral("escape") << QString();
    QTest::newRow("close button") << QStringLiteral("close") << QStringLiteral("x");
}

void TestErrorReporting::passwordDialogEnds()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    PasswordDialog dialog(nullptr, QStringLiteral("Password for u@h:"));
    ModalAnswer answer(typeThen(typed, how));
    dialog.exec();
    QVERIFY(answer.fired());
    QVERIFY(!dialog.isVisible());
    // The password is read after the dialog has closed, and is the typed text however it was
    // closed. Escape therefore does not by itself tell a caller that the user gave up;
    // passwordDialogWithCancel() covers the form that does.
    const char *password = dialog.getPassword();
    QVERIFY(password);
    QCOMPARE(QByteArray(password), typed.toUtf8());
}

void TestErrorReporting::passwordDialogWithCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("Connect") << QStringLiteral("connect") << false;
    QTest::newRow("Return") << QStringLiteral("return") << false;
    QTest::newRow("Cancel") << QStringLiteral("cancel") << true;
    QTest::newRow("Escape") << QStringLiteral("escape") << true;
    QTest::newRow("close button") << QStringLiteral("close") << true;
}

void TestErrorReporting::passwordDialogWithCancel()
{
    QFETCH(QString, how);
    QFETCH(bool, cancelled);
    PasswordDialog dialog(nullptr, QStringLiteral("Pass phrase of /keys/id:"));
    auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"));
    QVERIFY(cancel);
    // Only a dialog that offers it shows it.
    QVERIFY(cancel->isHidden());
    QVERIFY(!dialog.wasCancelled());
    // Has to come before exec(), as the button must be in place when the dialog opens. From here
    // on Escape and the close button count as cancelling too.
    dialog.offerCancel();
    QVERIFY(!cancel->isHidden());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
    // The field has to make room for the new button: the three must stand from left to right as
    // field, Cancel, Connect, without touching.
    QVERIFY(field->geometry().right() < cancel->geometry().left());
    QVERIFY(cancel->geometry().right()
            < dialog.findChild<QPushButton *>(QStringLiteral("acceptButton"))->geometry().left());

    ModalAnswer answer(typeThen(QStringLiteral("phrase"), how));
    dialog.exec();
    QVERIFY(answer.fired());
    QCOMPARE(dialog.wasCancelled(), cancelled);
}

void TestErrorReporting::passwordAsUtf8Bytes()
{
    // Mixes characters of one, two, three and four UTF-8 bytes: p takes 1, the umlaut 2, the two s
    // 2, the euro sign 3 and the key symbol 4, which makes the 12 bytes checked below.
    const QString typed = QStringLiteral("p\u00e4ss\u20ac\U0001F511");
    PasswordDialog dialog(nullptr, QStringLiteral("Password:"));
    ModalAnswer answer(typeThen(typed, QStringLiteral("return")));
    dialog.exec();
    QVERIFY(answer.fired());
    const char *password = dialog.getPassword();
    QCOMPARE(QByteArray(password), QByteArray("p\xc3\xa4ss\xe2\x82\xac\xf0\x9f\x94\x91"));
    // The count ends at the first NUL, so it shows that the buffer is terminated right after the
    // last character.
    QCOMPARE(std::strlen(password), size_t(12));
    // The buffer belongs to the dialog and stays readable until it goes.
    QCOMPARE(QString::fromUtf8(password), typed);
}

void TestErrorReporting::passwordAskedTwice()
{
    PasswordDialog dialog(nullptr, QStringLiteral("Password:"));
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
    field->setText(QStringLiteral("first"));
    // QByteArray copies the bytes at once, so nothing here depends on the first pointer after the
    // second call. That call must return the field's current text and not the earlier result.
    QCOMPARE(QByteArray(dialog.getPassword()), QByteArray("first"));
    field->setText(QStringLiteral("second"));
    QCOMPARE(QByteArray(dialog.getPassword()), QByteArray("second"));
}

void TestErrorReporting::wipeZeroesEveryByte()
{
    // The destructor wipes its buffer with this function before freeing it;
    // freed memory cannot be read back, so the wipe itself is checked on a
    // buffer of the test's own.
    char buffer[] = "s3cret\0tail";
    SecretText::wipe(buffer);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(buffer[i], '\0');
    // It stops at the terminating NUL.
    QCOMPARE(QByteArray(buffer + 7), QByteArray("tail"));

    // The array holds nothing but its terminator, so a wipe that wrote before checking for the end
    // would go past it.
    char empty[] = "";
    SecretText::wipe(empty);
    QCOMPARE(empty[0], '\0');
}

// Message boxes and dialogs are created in this very process, so it needs a full QApplication.
QTEST_MAIN(TestErrorReporting)
#include "tst_errorreporting.moc"
