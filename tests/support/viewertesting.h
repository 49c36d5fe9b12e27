#pragma once

// Shared by the viewer's tests: a journal with known boots and entries, the
// viewer's widgets by object name, and the text the view shows.

#include "desktop/statuscolour.h"
#include "journalfixture.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "text/logview.h"
#include "viewer/entrydetailsdialog.h"
#include "viewer/showbootlog.h"

#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

namespace viewertest {

// Three boots: 1 is boot -2, 2 is boot -1, 3 is the current boot 0.
inline QVector<JournalEntry> standardEntries()
{
    return {
        JournalFixture::entry(1, 0, QStringLiteral("sshd"), 100, "Accepted key for alice", 3),
        JournalFixture::entry(1, 60, QStringLiteral("cron"), 200, "job started", 6),
        JournalFixture::entry(1, 120, QStringLiteral("kernel"), 0, "usb 1-1: new device", 2),
        JournalFixture::entry(1, 180, QStringLiteral("systemd-logind"), 500, "New session", 4),
        JournalFixture::entry(1, 240, QStringLiteral("app"), 300, "value foo[12]: bar", 5),
        JournalFixture::entry(1, 300, QStringLiteral("sshd"), 101, "Disconnected from alice", 7),
        JournalFixture::entry(1, 360, QStringLiteral("app"), 300, "caf\xc3\xa9 cr\xc3\xa8me", 0),
        JournalFixture::entry(2, 0, QStringLiteral("cron"), 201, "boot two job", 3),
        JournalFixture::entry(2, 60, QStringLiteral("sshd"), 102, "boot two login", 6),
        JournalFixture::entry(3, 0, QStringLiteral("sshd"), 103, "current boot login", 3),
        JournalFixture::entry(3, 60, QStringLiteral("cron"), 202, "current boot job", 6),
        JournalFixture::entry(3, 120, QStringLiteral("app"), 301, "current boot failure", 2),
    };
}

// `count` entries of boot 1 from `first` seconds on, each with its number.
inline QVector<JournalEntry> numberedEntries(int first, int count)
{
    QVector<JournalEntry> entries;
    for (int i = first; i < first + count; ++i)
        entries << JournalFixture::entry(1, i, QStringLiteral("app"), 1000 + i,
                                         QByteArray("entry number ") + QByteArray::number(i), 3);
    return entries;
}

template<class T> T *child(const QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Whether a status label shows a warning: in the warning red for its
// window's background, not in the window's text colour.
inline bool showsWarning(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText)
        == StatusColour::warningColour(label->window()->palette());
}

// Whether a status label shows what it says in the window's text colour.
inline bool showsPlainRemark(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText)
        == label->window()->palette().color(QPalette::WindowText);
}

// The row of field `name` in a details dialog's tree; null without one.
inline QTreeWidgetItem *detailsItem(const EntryDetailsDialog *dialog, const QString &name)
{
    const auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("fieldsTree"));
    for (int group = 0; group < tree->topLevelItemCount(); ++group) {
        QTreeWidgetItem *item = tree->topLevelItem(group);
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                return item->child(i);
        }
    }
    return nullptr;
}

// The view's text with line feeds between its lines.
inline QString viewText(const ShowBootLog *viewer)
{
    return child<LogView>(viewer, "plainTextEdit")->toPlainText();
}

// The rows the view's lines take at its width, all lines laid out.
inline qint64 laidOutRows(const LogView *view)
{
    qint64 rows = 0;
    for (qint64 line = 0; line < view->lineCount(); ++line)
        rows += view->rowCount(line);
    return rows;
}

// The start of the text, where a view without selection starts searching.
inline bool cursorAtStart(const LogView *view)
{
    return !view->hasSelection() && view->cursorPosition() == LineStore::Position();
}

// What the real journalctl prints for `arguments` on the fixture.
inline QString journalOutput(const JournalFixture &fixture, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                  QStringList { QStringLiteral("-D"), fixture.journalDirectory() } + arguments);
    if (!process.waitForFinished(30000))
        return QStringLiteral("<journalctl did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

// How the output of a whole query shows in the view: every line a paragraph.
inline QString shownAs(QString output)
{
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    return output;
}

// Counts the ends the connection reports of its streamed commands; a
// command's last status comes after its last output.
class QueryEndWatch
{
public:
    explicit QueryEndWatch(Connection *connection)
        : link(QObject::connect(connection, &Connection::connectionStatusAvailable,
                                [this](const CommandStatus &status) {
                                    if (status.hasEnded())
                                        ++ends;
                                }))
    { }
    ~QueryEndWatch() { QObject::disconnect(link); }
    QueryEndWatch(const QueryEndWatch &) = delete;
    QueryEndWatch &operator=(const QueryEndWatch &) = delete;

    int count() const { return ends; }
    bool wait(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([this] { return ends > 0; }, timeoutMs);
    }

private:
    int ends = 0;
    QMetaObject::Connection link;
};

} // namespace viewertest
