/*
 * Builds a lookup from callbacks: one starts side commands on the connection, another reads lines
 * from the view's store. The dialog receives both and drives the lookup, while the launcher keeps
 * only guarded pointers for a later cancellation.
 */
#include "viewer/detailslauncher.h"

#include "journal/entrylocator.h"
#include "journal/journalquery.h"
#include "run/connection.h"
#include "run/sidecommand.h"
#include "text/logview.h"
#include "viewer/entrydetailsdialog.h"
#include "viewer/linemenu.h"

#include <memory>

DetailsLauncher::DetailsLauncher(LogView *view, QWidget *window)
    : QObject(window)
    , view(view)
    , window(window)
{ }

EntryDetailsDialog *DetailsLauncher::open(qint64 line, const JournalQuery &query)
{
    if (!connection || !LineMenu::mayBelongToEntry(view, line))
        return nullptr;
    // The dialog owns the commands of its lookup: closing it stops them.
    auto owner = std::make_shared<QPointer<QObject>>();
    // Captured by value, so a later setConnection does not redirect a lookup already under way.
    Connection *runner = connection;
    const EntryLocator::Runner run
        = [runner, owner](const QString &command, const EntryLocator::Done &done) {
              if (!*owner)
                  return;
              SideCommand *side = runner->runBeside(command, owner->data(), detailsLimitMs,
                                                    EntryLocator::outputLimit);
              // The command is deleted later because this runs inside its own signal.
              connect(side, &SideCommand::finished, side, [side, done] {
                  done(side->output(), side->outputTruncated(), side->status());
                  side->deleteLater();
              });
          };
    // The dialog needs the runner before it exists itself, so the shared owner is filled in
    // afterwards; until then, the runner would start nothing. Hence lookUp comes later.
    auto *dialog = new EntryDetailsDialog(run, window);
    *owner = dialog;
    LogView *shown = view;
    const EntryLocator::LineSource lines
        = [shown](int index) { return shown->store().lineText(index); };
    const EntryLocator::Target target
        = EntryLocator::targetAt(lines, int(view->lineCount()), int(line));
    // The heading names the entry by its first line, also for a click on
    // one of its continuation lines.
    const qint64 heading = target.valid ? target.firstLine : line;
    dialog->lookUp(view->store().lineText(heading), target, query, lines);
    // Closed dialogs delete themselves and leave null pointers here, dropped before the list
    // grows.
    dialogs.removeAll(nullptr);
    dialogs << dialog;
    dialog->show();
    return dialog;
}

void DetailsLauncher::cancelAll(const QString &reason)
{
    for (const QPointer<EntryDetailsDialog> &dialog : qAsConst(dialogs)) {
        if (dialog)
            dialog->cancelLookup(reason);
    }
    // The dialogs stay open and are merely forgotten.
    dialogs.clear();
}
