#include "viewer/linemenu.h"

#include "desktop/shortname.h"
#include "journal/entrylocator.h"
#include "journal/shortline.h"
#include "text/logview.h"
#include "viewer/filterrow.h"
#include "viewer/lineingestion.h"
#include "viewer/machinefilter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

LineMenu::LineMenu(LogView *view, FilterRow *identifiers, MachineFilter *machines, QObject *parent)
    : QObject(parent)
    , view(view)
    , identifiers(identifiers)
    , machines(machines)
{ }

bool LineMenu::mayBelongToEntry(const LogView *view, qint64 line)
{
    if (line < 0 || line >= view->lineCount())
        return false;
    // journalctl marks a new boot, or that nothing matched, with a line of
    // its own: "-- Boot 1a2b… --", "-- No entries --".
    const QString text = view->store().lineText(line);
    return ShortLine(text).kind() != ShortLine::Kind::Remark;
}

void LineMenu::addActions(QMenu *menu, qint64 line)
{
    // journalctl's own lines between entries offer nothing.
    if (!mayBelongToEntry(view, line))
        return;
    menu->addSeparator();
    const QString text = view->store().lineText(line);
    menu->addAction(tr("Copy line"), this, [text] { QGuiApplication::clipboard()->setText(text); });
    // A continuation line filters by the entry it continues.
    LogView *shown = view;
    const EntryLocator::LineSource lines
        = [shown](int index) { return shown->store().lineText(index); };
    const EntryLocator::Target entry
        = EntryLocator::targetAt(lines, int(view->lineCount()), int(line));
    if (!entry.valid)
        return;
    const QString entryLine = view->store().lineText(entry.firstLine);
    // Only a word the row takes as typed is offered: no identifier with blanks.
    const QString identifier = LineIngestion::identifierOfLine(entryLine);
    if (!identifier.isEmpty() && !identifiers->words().contains(identifier)) {
        const QString name = ShortName::forMenu(identifier.toUtf8().constData());
        menu->addAction(tr("Show only %1", "a syslog identifier").arg(name), this,
                        [this, identifier] { identifiers->accept(identifier); });
    }
    const QString host = ShortLine(entryLine).host().toString();
    if (!host.isEmpty() && machines->listsSeveral() && !machines->machines().contains(host)) {
        const QString name = ShortName::forMenu(host.toUtf8().constData());
        menu->addAction(tr("Show only %1", "a machine").arg(name), this,
                        [this, host] { machines->accept(host); });
    }
}
