#pragma once

#include <QMessageBox>
#include <QString>

class QPushButton;

// What SSH set-up throws, as a pointer made with new, when it cannot go on.
// The catcher calls showErrorBox(), reads userWantsRetry() and deletes it.
class Error
{
public:
    // Says nothing: thrown when the user has already decided, or when there
    // is nothing to connect to.
    Error();
    // Says nothing either: the user cancelled a wait of the set-up, which
    // ends the attempt as the Cancel of the connection dialog does.
    enum Kind { Cancelled };
    explicit Error(Kind kind);
    // A critical box with `text`; with `retryAllowed` it asks Yes/No, where
    // Yes means "try again", otherwise it shows a single OK.
    // `reason`, when given, is the library's own explanation ("Connection
    // refused"), shown as the box's informative text.
    Error(const QString &text, bool retryAllowed, const QString &reason = QString());
    ~Error();

    Error(const Error &) = delete;
    Error &operator=(const Error &) = delete;

    // Shows the box modally, unless this Error is silent.
    void showErrorBox();
    // Whether the box was closed with Yes; false before showErrorBox().
    bool userWantsRetry() const { return wantsRetry; }
    bool wasCancelled() const { return cancelled; }
    QString text() const { return messageBox.text(); }
    QString reason() const { return messageBox.informativeText(); }

private:
    QMessageBox messageBox;
    QPushButton *retryButton = nullptr; // owned by messageBox; null without a retry choice
    bool silent;
    bool retryAllowed;
    bool wantsRetry = false;
    bool cancelled = false;
};
