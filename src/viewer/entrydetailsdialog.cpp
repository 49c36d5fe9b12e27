#include "viewer/entrydetailsdialog.h"
#include "ui_entrydetailsdialog.h"

#include "desktop/screenfit.h"
#include "desktop/statuscolour.h"
#include "journal/entryfield.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {

// A value that is not text, as its size and its first bytes in hexadecimal.
QString bytesText(const QJsonArray &array)
{
    const QByteArray shown = EntryField::bytes(array, EntryDetailsDialog::shownBinaryBytes);
    QString hex = QString::fromLatin1(shown.toHex(' '));
    if (shown.size() < array.size())
        hex += QStringLiteral(" …");
    return EntryDetailsDialog::tr("%n bytes: %1", nullptr, int(array.size())).arg(hex);
}

QString oneValue(const QJsonValue &value)
{
    if (value.isArray())
        return bytesText(value.toArray());
    if (value.isString())
        return value.toString();
    // journalctl writes null for a value it left out.
    if (value.isNull())
        return EntryDetailsDialog::tr("(not given)");
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList { value.toVariant() })
                                 .toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// Lines after the first of a multi-line value, indented in the copied text,
// so that every field still begins a line of its own.
QString indentedValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
    return text;
}

} // namespace

EntryDetailsDialog::EntryDetailsDialog(const EntryLocator::Runner &runner, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::EntryDetailsDialog)
    , locator(new EntryLocator(runner, this))
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // A long unbroken line must not widen the dialog beyond its screen.
    ScreenFit::keepOnScreen(this);
    ui->fieldsTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(locator, &EntryLocator::found, this, &EntryDetailsDialog::showEntry);
    connect(locator, &EntryLocator::failed, this, &EntryDetailsDialog::showFailure);
}

EntryDetailsDialog::~EntryDetailsDialog()
{
    delete ui;
}

void EntryDetailsDialog::lookUp(const QString &lineText, const EntryLocator::Target &target,
                                const JournalQuery &query, const EntryLocator::LineSource &lines)
{
    // A line may be megabytes long; the start says which one it is.
    ui->lineLabel->setText(lineText.size() > shownLineLength
                               ? lineText.left(shownLineLength) + QStringLiteral("…")
                               : lineText);
    ui->timeLabel->clear();
    StatusColour::apply(ui->statusLabel, StatusColour::Kind::Normal);
    ui->statusLabel->setText(tr("Looking up the entry…"));
    ui->statusLabel->show();
    ui->fieldsTree->clear();
    ui->copyButton->setEnabled(false);
    copyText.clear();
    lookingUp = true;
    locator->locate(target, query, lines);
}

void EntryDetailsDialog::cancelLookup(const QString &reason)
{
    if (!lookingUp)
        return;
    locator->cancel();
    showFailure(reason);
}

void EntryDetailsDialog::showFailure(const QString &reason)
{
    lookingUp = false;
    StatusColour::apply(ui->statusLabel, StatusColour::Kind::Warning);
    ui->statusLabel->setText(tr("The entry could not be looked up: %1").arg(reason));
    ui->statusLabel->show();
}

QString EntryDetailsDialog::timeText(qint64 usec)
{
    const qint64 seconds = usec >= 0 ? usec / 1000000 : (usec - 999999) / 1000000;
    const int micro = int(usec - seconds * 1000000);
    const QString fraction = QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QDateTime local = utc.toLocalTime();
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QString utcText = utc.toString(format) + fraction + QStringLiteral(" UTC");
    if (local.offsetFromUtc() == 0)
        return utcText;
    return QStringLiteral("%1%2 %3 (%4)")
        .arg(local.toString(format), fraction, local.timeZoneAbbreviation(), utcText);
}

QStringList EntryDetailsDialog::valueTexts(const QJsonValue &value)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // Several values are an array of strings or of byte arrays; one
        // binary value is an array of numbers.
        if (!array.isEmpty() && !array.first().isDouble()) {
            QStringList values;
            for (const QJsonValue &each : array)
                values << oneValue(each);
            return values;
        }
    }
    return { oneValue(value) };
}

void EntryDetailsDialog::showEntry(const QJsonObject &entry)
{
    lookingUp = false;
    ui->statusLabel->clear();
    ui->statusLabel->hide();
    ui->fieldsTree->clear();

    bool timeOk = false;
    const qint64 usec
        = entry.value(QStringLiteral("__REALTIME_TIMESTAMP")).toString().toLongLong(&timeOk);
    const QString time = timeOk ? timeText(usec) : tr("unknown");
    ui->timeLabel->setText(tr("Time: %1").arg(time));

    auto *own = new QTreeWidgetItem(ui->fieldsTree, { tr("Fields of the entry") });
    auto *trusted = new QTreeWidgetItem(ui->fieldsTree, { tr("Trusted fields") });
    auto *internal = new QTreeWidgetItem(ui->fieldsTree, { tr("Internal fields") });
    QStringList names = entry.keys();
    // The message first; every other field by name.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const bool aMessage = a == QLatin1String("MESSAGE");
        const bool bMessage = b == QLatin1String("MESSAGE");
        if (aMessage != bMessage)
            return aMessage;
        return a < b;
    });

    QStringList lines { tr("Time: %1").arg(time) };
    for (const QString &name : qAsConst(names)) {
        QTreeWidgetItem *group = name.startsWith(QLatin1String("__")) ? internal
            : name.startsWith(QLatin1Char('_'))                       ? trusted
                                                                      : own;
        const QStringList values = valueTexts(entry.value(name));
        for (const QString &value : values) {
            auto *item = new QTreeWidgetItem(group, { name, value });
            item->setToolTip(1,
                             value.size() > 2000 ? value.left(2000) + QStringLiteral("…") : value);
            lines << name + QLatin1Char('=') + indentedValue(value);
        }
    }
    for (QTreeWidgetItem *group : { own, trusted, internal }) {
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        group->setFirstColumnSpanned(true);
        group->setHidden(group->childCount() == 0);
    }
    own->setExpanded(true);
    trusted->setExpanded(true);
    internal->setExpanded(false);

    copyText = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    ui->copyButton->setEnabled(true);
}

QString EntryDetailsDialog::detailsText() const
{
    return copyText;
}

void EntryDetailsDialog::on_copyButton_clicked()
{
    QGuiApplication::clipboard()->setText(copyText);
}

void EntryDetailsDialog::on_closeButton_clicked()
{
    close();
}
