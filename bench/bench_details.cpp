// What entry details of an entry with a large field cost the window.
//
// A journal of three entries, each with a text field BIG of 1, 4 and
// 15 MiB (written through systemd-journal-remote); the viewer shows them,
// and the details of each are opened as a double click opens them: the
// lookup through the real journalctl, the parsing of its JSON answer, the
// dialog filled. Printed per size: the time until the dialog shows the
// fields, the longest stretch the event loop did not turn (a timer that
// wants to run every 10 ms), and the peak resident size above the one
// before the details were asked for; then the longest stall when the large
// field is chosen in the tree and the pane below shows its start.
//
//     bench_details [sizes in MiB, default 1 4 15]

#include "journalfixture.h"
#include "residentmemory.h"
#include "run/connection.h"
#include "stallmeter.h"
#include "text/logview.h"
#include "viewer/entrydetailsdialog.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {

QByteArray bigValue(int mebibytes)
{
    const QByteArray pattern("field text 0123456789 abcdefghijklmnopqrstuvwxyz ");
    QByteArray value;
    const int size = mebibytes * 1024 * 1024;
    value.reserve(size);
    while (value.size() < size)
        value += pattern;
    value.truncate(size);
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = { 1, 4, 15 };

    JournalFixture fixture;
    if (!fixture.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(fixture.errorString()));
        return 1;
    }
    QVector<JournalEntry> entries;
    for (int i = 0; i < sizes.size(); ++i) {
        JournalEntry entry = JournalFixture::entry(1, i, QStringLiteral("app"), 42,
                                                   QByteArray("big field of ")
                                                       + QByteArray::number(sizes.at(i)) + " MiB");
        entry.fields << qMakePair(QByteArray("BIG"), bigValue(sizes.at(i)));
        entries << entry;
    }
    if (!fixture.append(entries)) {
        std::fprintf(stderr, "%s\n", qPrintable(fixture.errorString()));
        return 1;
    }
    fixture.installOnPath();

    QObject parent;
    Connection connection(&parent);
    ShowBootLog viewer(nullptr, true, false, false, QString(), &connection);
    viewer.setPriority(7);
    auto *view = viewer.findChild<LogView *>(QStringLiteral("plainTextEdit"));
    QElapsedTimer wait;
    wait.start();
    while (view->lineCount() < sizes.size() && wait.elapsed() < 30000)
        QTest::qWait(20);
    viewer.resize(900, 600);
    viewer.show();
    if (!QTest::qWaitForWindowExposed(&viewer)) {
        std::fprintf(stderr, "the viewer did not show\n");
        return 1;
    }

    std::printf("%-8s %12s %14s %16s\n", "field", "shown after", "longest stall", "peak RSS above");
    for (int i = 0; i < sizes.size(); ++i) {
        qint64 line = -1;
        for (qint64 l = 0; l < view->lineCount(); ++l) {
            if (view->store().lineText(l).endsWith(
                    QStringLiteral("big field of %1 MiB").arg(sizes.at(i))))
                line = l;
        }
        if (line < 0) {
            std::fprintf(stderr, "no line for %d MiB\n", sizes.at(i));
            return 1;
        }
        QTest::qWait(200);
        resetPeakResident();
        const qint64 before = peakResidentKiB();
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        EntryDetailsDialog *dialog = viewer.showEntryDetails(line);
        auto *copy = dialog->findChild<QPushButton *>(QStringLiteral("copyButton"));
        while ((dialog->isLookingUp() || !copy->isEnabled()) && clock.elapsed() < 120000)
            QTest::qWait(5);
        // The fields painted once.
        QTest::qWait(50);
        const qint64 shownMs = clock.elapsed();
        const qint64 stallMs = meter.longestMs();
        const qint64 peak = peakResidentKiB();
        // The large value chosen: the pane lays its start out.
        meter.restart();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("fieldsTree"));
        const QList<QTreeWidgetItem *> big
            = tree->findItems(QStringLiteral("BIG"), Qt::MatchExactly | Qt::MatchRecursive, 0);
        if (!big.isEmpty())
            tree->setCurrentItem(big.first());
        QTest::qWait(50);
        const qint64 chosenStallMs = meter.longestMs();
        std::printf("%4d MiB %9lld ms %11lld ms %12lld MiB %17lld ms%s\n", sizes.at(i), shownMs,
                    stallMs, (peak - before) / 1024, chosenStallMs,
                    copy->isEnabled() ? "" : "  (not shown)");
        std::fflush(stdout);
        dialog->close();
        QTest::qWait(100);
    }
    viewer.close();
    return 0;
}
