#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;

// The questions a host asks during a keyboard-interactive login (a
// password, a one-time code), in the host's own words: one field per
// prompt, its text hidden or shown as the host says. The host's texts are
// shown as plain text and cut to a bounded length. Cancel, Escape and the
// window's close button count as cancelled.
class HostPromptDialog : public QDialog
{
    Q_OBJECT

public:
    struct Prompt
    {
        QString text;
        bool echo = false;
    };

    // `title` and `instruction` are the host's (either may be empty).
    HostPromptDialog(const QString &host, const QString &title, const QString &instruction,
                     const QList<Prompt> &prompts, QWidget *parent = nullptr);
    ~HostPromptDialog() override;

    bool wasCancelled() const { return !confirmed; }
    int count() const { return int(fields.size()); }
    // The answer to prompt `i` as NUL-terminated UTF-8; the dialog keeps the
    // buffer and wipes it when it is destroyed.
    const char *answer(int i);

    // A host's text longer than this is cut, and says so.
    static constexpr int textLimit = 1000;
    static QString bounded(const QString &text);

private:
    QList<QLineEdit *> fields; // owned through the Qt tree
    QList<char *> answers; // owned, malloc'd; wiped before they are freed
    bool confirmed = false;
};
