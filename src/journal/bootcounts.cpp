/*
 * Fills two neighbouring columns of a boot table with each boot's numbers of errors and warnings.
 * The constructor marks the cells as pending and gives BootQuestions two handlers: one builds the
 * command for a boot, the other writes its answer into the row's cells by way of count().
 */
#include "journal/bootcounts.h"

#include "journal/bootquestions.h"
#include "journal/journalquery.h"

#include <QDebug>
#include <QStandardItemModel>
#include <QStringView>

BootCounts::BootCounts(Connection *connection, const JournalSource &source,
                       QStandardItemModel *model, int errorColumn, int rows)
    : QObject(model)
    , model(model)
    , errorColumn(errorColumn)
{
    for (int row = 0; row < rows; ++row) {
        // BootQuestions skips a row without an ID as well, so a pending mark set here would never
        // be replaced.
        if (!model->item(row, 1))
            continue;
        setCell(row, errorColumn, pendingText());
        setCell(row, errorColumn + 1, pendingText());
    }
    // The source is captured by value, because the questions are asked after the constructor has
    // returned.
    const auto question = [source](const QString &bootId) {
        JournalQuery ofBoot(source);
        ofBoot.setBoot(bootId);
        return ofBoot.problemPrioritiesCommand();
    };
    const auto answer
        = [this](int row, const QString &output, bool truncated, const CommandStatus &status) {
              // Rows that were never asked arrive here too, with empty output; counted, they would
              // show 0 as if the boot had no problems.
              if (status.failed() || status.state() == CommandStatus::State::Cancelled) {
                  // The cells say that no count came, and why in their tip.
                  qDebug().noquote() << "The errors and warnings of a boot:" << status.notice();
                  setCell(row, this->errorColumn, QStringLiteral("?"), status.notice());
                  setCell(row, this->errorColumn + 1, QStringLiteral("?"), status.notice());
                  return;
              }
              const Counts counts = count(output);
              // Cut at the output limit, the counts are a lower bound.
              const QString more = truncated ? QStringLiteral("+") : QString();
              setCell(row, this->errorColumn, QString::number(counts.errors) + more);
              setCell(row, this->errorColumn + 1, QString::number(counts.warnings) + more);
          };
    questions = new BootQuestions(connection, model, rows, parallel, question, answer, this);
    connect(questions, &BootQuestions::done, this, &BootCounts::done);
}

bool BootCounts::isDone() const
{
    return questions->isDone();
}

BootCounts::Counts BootCounts::count(const QString &output)
{
    Counts counts;
    const QStringView text(output);
    int start = 0;
    while (start < text.size()) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        // The last line may lack its newline; it then runs to the end of the text, and the next
        // start ends the loop.
        if (end < 0)
            end = int(text.size());
        const QStringView line = text.mid(start, end - start).trimmed();
        // Lines "3", "4" and "6" give one error and one warning; a line that is not a single digit
        // from 0 to 4 adds nothing.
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
    // The model owns the new item and deletes the one it replaces, so no pointer to a cell's item
    // may be kept.
    model->setItem(row, column, item);
}
