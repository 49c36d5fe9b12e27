#include "viewer/entrydetailsdialog.h"
#include "ui_entrydetailsdialog.h"

#include "desktop/checkedsavefile.h"
#include "desktop/plaintextguard.h"
#include "desktop/screenfit.h"
#include "desktop/statuscolour.h"
#include "journal/entryfield.h"
#include "run/pendingwait.h"
#include "text/visibletext.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageBox>
#include <QTextCodec>
#include <QTreeWidgetItem>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace {

// Beyond a few minutes a disk that takes a value of megabytes is stuck.
constexpr int saveLimitMs = 5 * 60 * 1000;
// Lines longer than this in the pane are broken anywhere: finding a word
// boundary in text without any costs the toolkit time that grows with the
// square of the line's length.
constexpr int longLineLength = 2000;

// A value that is not text, as its size and its first `limit` bytes in
// hexadecimal, all of them for a negative `limit`.
QString bytesText(const QJsonArray &array, int limit = EntryDetailsDialog::shownBinaryBytes)
{
    const QByteArray shown = EntryField::bytes(array, limit);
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

// The size of `text` in UTF-8, counted without converting it.
qint64 utf8Size(const QString &text)
{
    qint64 size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes, two for each half.
        size += u < 0x80 ? 1 : u < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    return size;
}

// `bytes` as text, when they are UTF-8 without a NUL.
bool utf8Text(const QByteArray &bytes, QString *text)
{
    if (bytes.contains('\0'))
        return false;
    QTextCodec::ConverterState state;
    const QString decoded
        = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return false;
    *text = decoded;
    return true;
}

// `text` as shown, at most `length` characters and `lines` lines of it,
// with the size of all of it where that cuts it.
QString startOf(const QString &text, int length, int lines, qint64 size)
{
    int end = int(std::min<qsizetype>(text.size(), length));
    int lineFeeds = 0;
    for (int i = 0; i < end; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lineFeeds == lines) {
            end = i;
            break;
        }
    }
    if (end == text.size())
        return VisibleText::shown(text);
    return VisibleText::shown(text.left(end))
        + EntryDetailsDialog::tr("… %1 in all").arg(QLocale().formattedDataSize(size, 1));
}

bool hasLongLine(const QString &text)
{
    int start = 0;
    while (start < text.size()) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(text.size());
        if (end - start > longLineLength)
            return true;
        start = end + 1;
    }
    return false;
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
    ui->splitter->setStretchFactor(0, 3);
    ui->splitter->setStretchFactor(1, 1);
    connect(ui->fieldsTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        showField(item ? item->data(0, Qt::UserRole).toInt() : -1);
    });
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
    ui->lineLabel->setText(VisibleText::shown(
        lineText.size() > shownLineLength ? lineText.left(shownLineLength) + QStringLiteral("…")
                                          : lineText));
    ui->timeLabel->clear();
    StatusColour::apply(ui->statusLabel, StatusColour::Kind::Normal);
    ui->statusLabel->setText(tr("Looking up the entry…"));
    ui->statusLabel->show();
    ui->fieldsTree->clear();
    ui->copyButton->setEnabled(false);
    copyText.clear();
    fields.clear();
    showField(-1);
    ++reading;
    lookingUp = true;
    locator->locate(target, query, lines);
}

void EntryDetailsDialog::cancelLookup(const QString &reason)
{
    if (!lookingUp)
        return;
    locator->cancel();
    ++reading;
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

EntryDetailsDialog::Details EntryDetailsDialog::details(const QJsonObject &entry)
{
    Details shown;
    bool timeOk = false;
    const qint64 usec
        = entry.value(QStringLiteral("__REALTIME_TIMESTAMP")).toString().toLongLong(&timeOk);
    shown.time = timeOk ? timeText(usec) : tr("unknown");

    QStringList names = entry.keys();
    // The message first; every other field by name.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const bool aMessage = a == QLatin1String("MESSAGE");
        const bool bMessage = b == QLatin1String("MESSAGE");
        if (aMessage != bMessage)
            return aMessage;
        return a < b;
    });

    QStringList lines { tr("Time: %1").arg(shown.time) };
    for (const QString &name : qAsConst(names)) {
        const int group = name.startsWith(QLatin1String("__")) ? 2
            : name.startsWith(QLatin1Char('_'))                ? 1
                                                               : 0;
        const QJsonValue value = entry.value(name);
        QVector<QJsonValue> values { value };
        // Several values are an array of strings or of byte arrays; one
        // binary value is an array of numbers.
        if (value.isArray() && !value.toArray().isEmpty() && !value.toArray().first().isDouble()) {
            values.clear();
            const QJsonArray array = value.toArray();
            for (const QJsonValue &each : array)
                values << each;
        }
        for (const QJsonValue &each : qAsConst(values)) {
            Field field;
            field.group = group;
            field.name = name;
            field.value = each;
            QString text = oneValue(each);
            qint64 size = text.size();
            if (each.isString()) {
                size = utf8Size(text);
            } else if (each.isArray()) {
                // journalctl writes text with control characters as bytes;
                // it is shown as text, with its controls marked.
                const QByteArray bytes = EntryField::bytes(each.toArray());
                size = bytes.size();
                if (!utf8Text(bytes, &text))
                    field.whole = bytesText(each.toArray(), -1);
            }
            if (field.whole.isNull())
                field.whole = VisibleText::shown(text);
            field.cell = startOf(text, cellLength, cellLines, size);
            field.pane = startOf(text, paneLength, -1, size);
            field.paneHasLongLines = hasLongLine(field.pane);
            lines << name + QLatin1Char('=') + indentedValue(VisibleText::shown(text));
            shown.fields << field;
        }
    }
    shown.copyText = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return shown;
}

QByteArray EntryDetailsDialog::valueBytes(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toUtf8();
    if (value.isArray())
        return EntryField::bytes(value.toArray());
    if (value.isNull())
        return QByteArray();
    return oneValue(value).toUtf8();
}

void EntryDetailsDialog::showEntry(const QJsonObject &entry)
{
    // A value may be megabytes: the texts are made on a worker thread, from
    // a copy of the entry; only the result of the last entry handed in is
    // shown, and none once the dialog has gone with its watcher.
    const quint64 id = ++reading;
    lookingUp = true;
    auto *watcher = new QFutureWatcher<Details>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        if (id == reading)
            showDetails(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([entry] { return details(entry); }));
}

void EntryDetailsDialog::showDetails(const Details &shown)
{
    lookingUp = false;
    ui->statusLabel->clear();
    ui->statusLabel->hide();
    ui->fieldsTree->clear();
    fields = shown.fields;
    ui->timeLabel->setText(tr("Time: %1").arg(shown.time));

    auto *own = new QTreeWidgetItem(ui->fieldsTree, { tr("Fields of the entry") });
    auto *trusted = new QTreeWidgetItem(ui->fieldsTree, { tr("Trusted fields") });
    auto *internal = new QTreeWidgetItem(ui->fieldsTree, { tr("Internal fields") });
    const QVector<QTreeWidgetItem *> groups { own, trusted, internal };
    QTreeWidgetItem *first = nullptr;
    for (int i = 0; i < fields.size(); ++i) {
        const Field &field = fields.at(i);
        auto *item = new QTreeWidgetItem(groups.at(field.group), { field.name, field.cell });
        item->setData(0, Qt::UserRole, i);
        if (!first)
            first = item;
    }
    for (QTreeWidgetItem *group : groups) {
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        group->setFirstColumnSpanned(true);
        group->setData(0, Qt::UserRole, -1);
        group->setHidden(group->childCount() == 0);
    }
    own->setExpanded(true);
    trusted->setExpanded(true);
    internal->setExpanded(false);
    if (first)
        ui->fieldsTree->setCurrentItem(first);

    copyText = shown.copyText;
    ui->copyButton->setEnabled(true);
}

void EntryDetailsDialog::showField(int index)
{
    shownField = index >= 0 && index < fields.size() ? index : -1;
    const bool chosen = shownField >= 0;
    ui->copyValueButton->setEnabled(chosen);
    ui->saveValueButton->setEnabled(chosen);
    if (!chosen) {
        ui->valueView->clear();
        return;
    }
    const Field &field = fields.at(shownField);
    ui->valueView->setWordWrapMode(field.paneHasLongLines
                                       ? QTextOption::WrapAnywhere
                                       : QTextOption::WrapAtWordBoundaryOrAnywhere);
    ui->valueView->setPlainText(field.pane);
}

QString EntryDetailsDialog::detailsText() const
{
    return copyText;
}

void EntryDetailsDialog::on_copyButton_clicked()
{
    QGuiApplication::clipboard()->setText(copyText);
}

void EntryDetailsDialog::on_copyValueButton_clicked()
{
    if (shownField >= 0)
        QGuiApplication::clipboard()->setText(fields.at(shownField).whole);
}

void EntryDetailsDialog::on_saveValueButton_clicked()
{
    if (shownField < 0)
        return;
    const Field field = fields.at(shownField);
    const QString fileName
        = QFileDialog::getSaveFileName(this, tr("Save the value of %1").arg(field.name));
    if (fileName.isEmpty())
        return;
    // Written on a thread of its own: the job holds all it uses, since a
    // cancelled wait leaves the thread to end by itself.
    struct Job
    {
        QString fileName;
        QJsonValue value;
        bool saved = false;
        QString error;
    };
    auto job = std::make_shared<Job>();
    job->fileName = fileName;
    job->value = field.value;
    const PendingWait::Outcome outcome
        = PendingWait::run(tr("Saving the value…"), saveLimitMs, [job] {
              CheckedSaveFile file(job->fileName);
              file.setDirectWriteFallback(true);
              job->saved = file.save(valueBytes(job->value));
              job->error = file.errorString();
          });
    if (outcome == PendingWait::Outcome::Cancelled
        || (outcome == PendingWait::Outcome::Finished && job->saved))
        return;
    const QString reason = outcome == PendingWait::Outcome::TimedOut
        ? tr("it did not end within %1 minutes").arg(saveLimitMs / 60000)
        : job->error;
    QMessageBox box(QMessageBox::Warning, tr("Saving failed"),
                    tr("The value could not be written to %1:\n%2")
                        .arg(QDir::toNativeSeparators(fileName), reason),
                    QMessageBox::Ok, this);
    // A file name is no markup.
    PlainTextGuard::apply(box);
    box.exec();
}

void EntryDetailsDialog::on_closeButton_clicked()
{
    close();
}
