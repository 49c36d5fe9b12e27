/*
 * Builds a form from a host's login prompts and hands the typed answers out as C strings. The
 * fields and answers lists run in parallel, one entry per prompt in the order given, and the index
 * passed to answer() counts into both. An answer's buffer is made only when it is asked for and
 * belongs to the dialog, so it must be used before the dialog goes.
 */
#include "desktop/hostpromptdialog.h"

#include "desktop/plaintextguard.h"
#include "desktop/secrettext.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

HostPromptDialog::HostPromptDialog(const QString &host, const QString &title,
                                   const QString &instruction, const QList<Prompt> &prompts,
                                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HostPromptDialog"));
    setWindowTitle(tr("Tavrin - %1 asks").arg(bounded(host)));
    auto *layout = new QVBoxLayout(this);
    const auto addText = [this, layout](const QString &text, const char *name) {
        auto *label = new QLabel(bounded(text), this);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        PlainTextGuard::apply(label);
        layout->addWidget(label);
    };
    addText(tr("%1 asks for this to log you in:").arg(bounded(host)), "hostLabel");
    if (!title.trimmed().isEmpty())
        addText(title, "titleLabel");
    if (!instruction.trimmed().isEmpty())
        addText(instruction, "instructionLabel");

    auto *form = new QFormLayout;
    for (const Prompt &prompt : prompts) {
        auto *label = new QLabel(bounded(prompt.text), this);
        // The field is appended further down, so the size is still this prompt's own index: the
        // first pair is promptLabel0 and promptEdit0.
        label->setObjectName(QStringLiteral("promptLabel%1").arg(fields.size()));
        PlainTextGuard::apply(label);
        auto *field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("promptEdit%1").arg(fields.size()));
        field->setEchoMode(prompt.echo ? QLineEdit::Normal : QLineEdit::Password);
        if (!prompt.echo)
            field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData
                                       | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        label->setBuddy(field);
        form->addRow(label, field);
        fields << field;
        // Holds the place until answer() is called for this prompt.
        answers << nullptr;
    }
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Connect"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("acceptButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Set nowhere else, so closing the dialog in another way leaves wasCancelled() true.
        confirmed = true;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

HostPromptDialog::~HostPromptDialog()
{
    // Prompts whose answer was never asked for still hold null.
    for (char *text : qAsConst(answers)) {
        if (text) {
            SecretText::wipe(text);
            free(text);
        }
    }
}

// Copies the field's present text on each call. This wipes and frees the buffer of the call
// before, so an earlier pointer for the same prompt must no longer be used. The index has to be
// below count().
const char *HostPromptDialog::answer(int i)
{
    if (answers.at(i)) {
        SecretText::wipe(answers.at(i));
        free(answers.at(i));
    }
    answers[i] = SecretText::copy(fields.at(i)->text());
    return answers.at(i);
}

QString HostPromptDialog::bounded(const QString &text)
{
    // A text of exactly 1000 characters stays whole; one of 1001 loses its last and gains the
    // mark, so the result can be longer than the limit.
    if (text.size() <= textLimit)
        return text;
    return text.left(textLimit) + tr("… (cut)");
}
