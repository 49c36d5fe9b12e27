/*
 * Writes the machine of each boot into one column of a boot table. BootQuestions runs the look-ups
 * and passes each answer with its row to the handler, which takes the first of the distinct lines
 * that names() finds.
 */
#include "journal/bootmachines.h"

#include "journal/bootquestions.h"
#include "journal/journalquery.h"

#include <QDebug>
#include <QStandardItemModel>

QStringList BootMachines::names(const QString &output)
{
    QStringList found;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // Lines that differ only in blanks at their ends count as one name, and the order of first
        // appearance is kept.
        const QString name = line.trimmed();
        if (!name.isEmpty() && !found.contains(name))
            found << name;
    }
    return found;
}

BootMachines::BootMachines(Connection *connection, const JournalSource &source,
                           QStandardItemModel *model, int column, int rows)
    : QObject(model)
    , model(model)
    , column(column)
{
    const auto question = [source](const QString &bootId) {
        JournalQuery ofBoot(source);
        ofBoot.setBoot(bootId);
        return ofBoot.machineOfBootCommand();
    };
    const auto answer = [this](int row, const QString &output, bool, const CommandStatus &status) {
        // A failed look-up leaves the cell as it was; output without a name gives an empty text.
        if (status.failed())
            qDebug().noquote() << "The machine of a boot:" << status.notice();
        else
            this->model->setItem(row, this->column, new QStandardItem(names(output).value(0)));
    };
    questions = new BootQuestions(connection, model, rows, parallel, question, answer, this);
    connect(questions, &BootQuestions::done, this, &BootMachines::done);
}

bool BootMachines::isDone() const
{
    return questions->isDone();
}
