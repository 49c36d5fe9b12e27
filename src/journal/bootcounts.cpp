#include "journal/bootcounts.h"

#include "journal/journalquery.h"
#include "run/connection.h"
#include "run/sidecommand.h"

#include <QDebug>
#include <QStandardItemModel>
#include <QStringView>

BootCounts::BootCounts(Connection *connection, const JournalSource &source,
                       QStandardItemModel *model, int errorColumn, int rows)
    : QObject(model)
    , connection(connection)
    , source(source)
    , model(model)
    , errorColumn(errorColumn)
    , rowCount(rows)
{
    for (int row = 0; row < rowCount; ++row) {
        if (!model->item(row, 1))
            continue;
        setCell(row, errorColumn, pendingText());
        setCell(row, errorColumn + 1, pendingText());
    }
    startMore();
}

BootCounts::Counts BootCounts::count(const QString &output)
{
    Counts counts;
    const QStringView text(output);
    int start = 0;
    while (start < text.size()) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(text.size());
        const QStringView line = text.mid(start, end - start).trimmed();
        if (line.size() == 1 && line.at(0) >= QLatin1Char('0') && line.at(0) <= QLatin1Char('3'))
            ++counts.errors;
        else if (line == QLatin1String("4"))
            ++counts.warnings;
        start = end + 1;
    }
    return counts;
}

void BootCounts::setCell(int row, int column, const QString &text, const QString &toolTip)
{
    auto *item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(toolTip);
    model->setItem(row, column, item);
}

void BootCounts::startMore()
{
    while (connection && running < parallel && next < rowCount) {
        const int row = next++;
        const QStandardItem *boot = model->item(row, 1);
        if (!boot)
            continue;
        JournalQuery ofBoot(source);
        ofBoot.setBoot(boot->text());
        SideCommand *lookup = connection->runBeside(ofBoot.problemPrioritiesCommand(), this);
        ++running;
        connect(lookup, &SideCommand::finished, this, [this, lookup, row] {
            --running;
            const CommandStatus status = lookup->status();
            if (status.failed()) {
                // The cells say that no count came, and why in their tip.
                qDebug().noquote() << "The errors and warnings of a boot:" << status.notice();
                setCell(row, errorColumn, QStringLiteral("?"), status.notice());
                setCell(row, errorColumn + 1, QStringLiteral("?"), status.notice());
            } else {
                const Counts counts = count(lookup->output());
                // Cut at the output limit, the counts are a lower bound.
                const QString more = lookup->outputTruncated() ? QStringLiteral("+") : QString();
                setCell(row, errorColumn, QString::number(counts.errors) + more);
                setCell(row, errorColumn + 1, QString::number(counts.warnings) + more);
            }
            lookup->deleteLater();
            // A connection that is gone or lost answers no more look-ups.
            if (status.state() == CommandStatus::State::Cancelled || status.linkDown()) {
                for (int left = next; left < rowCount; ++left) {
                    if (!model->item(left, 1))
                        continue;
                    setCell(left, errorColumn, QStringLiteral("?"), status.notice());
                    setCell(left, errorColumn + 1, QStringLiteral("?"), status.notice());
                }
                next = rowCount;
            }
            startMore();
        });
    }
    if (isDone())
        emit done();
}
