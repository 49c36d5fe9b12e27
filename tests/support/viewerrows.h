#pragma once

// The room the viewer gives its log, measured as the rows a user reads.

#include "text/logview.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace viewerrows {

// The fonts an X11 desktop without a theme of its own gives Qt (9 pt): the
// offscreen platform's own 12 pt would measure another program.
inline void useDesktopFont()
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
}

// A shown viewer without a query, at `size` regardless of the offscreen
// platform's small screen, its view holding enough lines to fill it.
inline void showAt(ShowBootLog *viewer, const QSize &size)
{
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    viewer->setMinimumSize(0, 0);
    viewer->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    viewer->resize(size);
    auto *view = viewer->findChild<LogView *>(QStringLiteral("plainTextEdit"));
    if (view->lineCount() == 0) {
        QStringList lines;
        for (int i = 0; i < 500; ++i)
            lines << QStringLiteral("May 01 10:00:00 host app[1]: line %1").arg(i);
        view->appendText(lines.join(QLatin1Char('\n')));
    }
    QApplication::processEvents();
    QCOMPARE(viewer->size(), size);
}

// The lines the view shows whole.
inline qint64 wholeRows(const ShowBootLog *viewer)
{
    const auto *view = viewer->findChild<LogView *>(QStringLiteral("plainTextEdit"));
    qint64 count = view->visibleLineCount();
    const QRect last = view->cursorRect({ view->firstVisibleLine() + count - 1, 0 });
    if (last.isNull() || last.bottom() >= view->viewport()->height())
        --count;
    return count;
}

// The filter rows' boxes, buttons and labels, and the header with its
// choice of a recent time.
inline QStringList filterWidgets()
{
    return { QStringLiteral("label"),
             QStringLiteral("timeChoiceComboBox"),
             QStringLiteral("label_10"),
             QStringLiteral("sinceCheckBox"),
             QStringLiteral("sinceDateTimeEdit"),
             QStringLiteral("untilCheckBox"),
             QStringLiteral("untilDateTimeEdit"),
             QStringLiteral("label_12"),
             QStringLiteral("identifiersLineEdit"),
             QStringLiteral("filterButton"),
             QStringLiteral("clearButton"),
             QStringLiteral("unitLabel"),
             QStringLiteral("unitsLineEdit"),
             QStringLiteral("unitFilterButton"),
             QStringLiteral("unitClearButton"),
             QStringLiteral("messageLabel"),
             QStringLiteral("messageLineEdit"),
             QStringLiteral("hideMatchingCheckBox"),
             QStringLiteral("machineLabel"),
             QStringLiteral("machinesLineEdit"),
             QStringLiteral("machineFilterButton"),
             QStringLiteral("machineClearButton"),
             QStringLiteral("label_11"),
             QStringLiteral("horizontalSlider"),
             QStringLiteral("label_8"),
             QStringLiteral("label_9") };
}

// Every filter control is shown whole inside the window, above the log,
// and none covers another; the buttons at the bottom are inside too.
inline void checkFiltersInSight(const ShowBootLog *viewer)
{
    const auto *view = viewer->findChild<LogView *>(QStringLiteral("plainTextEdit"));
    const QRect logPlace(view->mapTo(viewer, QPoint(0, 0)), view->size());
    const QRect window = viewer->rect();
    QList<QRect> places;
    for (const QString &name : filterWidgets()) {
        const auto *widget = viewer->findChild<QWidget *>(name);
        QVERIFY2(widget && widget->isVisible(), qPrintable(name));
        const QRect place(widget->mapTo(viewer, QPoint(0, 0)), widget->size());
        QVERIFY2(window.contains(place), qPrintable(name));
        QVERIFY2(place.bottom() < logPlace.top(), qPrintable(name));
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width()
                     || qobject_cast<const QLabel *>(widget),
                 qPrintable(name));
        for (const QRect &other : qAsConst(places))
            QVERIFY2(!other.intersects(place), qPrintable(name));
        if (!widget->parentWidget()->inherits("QDialog"))
            continue;
        places << place;
    }
    for (const char *name :
         { "exportButton", "timelineCheckBox", "closeButton", "numberOfEntriesLabel" }) {
        const auto *widget = viewer->findChild<QWidget *>(QLatin1String(name));
        const QRect place(widget->mapTo(viewer, QPoint(0, 0)), widget->size());
        QVERIFY2(window.contains(place) && place.top() > logPlace.bottom(), name);
    }
}

} // namespace viewerrows
