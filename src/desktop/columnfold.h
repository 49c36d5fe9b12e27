#pragma once

#include <QList>
#include <QObject>
#include <QVector>

class QBoxLayout;
class QGridLayout;
class QWidget;

// Lays a form's grid of two columns out as one column while its window is
// too narrow for both side by side, and turns the given rows from side by
// side to one above the other with it. The grid keeps its places as the
// form gave them; folded, its cells stand one below the other in `order`,
// which names every cell of the grid by its widget or its layout.
//
// The window decides: folded while it is narrower than the two columns
// need, and when it is made or shown on a screen narrower than that, so
// that fitting the window to its screen sees the form folded. The folder is
// a Qt child of the window.
class ColumnFold : public QObject
{
    Q_OBJECT

public:
    ColumnFold(QWidget *window, QGridLayout *grid, const QList<QObject *> &order,
               const QList<QBoxLayout *> &rows);
    ~ColumnFold() override;

    bool isFolded() const { return folded; }
    // The window's narrowest width with the two columns side by side.
    int twoColumnWidth() const { return wideWidth; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Cell
    {
        QObject *content; // a widget or a layout
        int row;
        int column;
        int rowSpan;
        int columnSpan;
    };

    int unshownRoom() const;
    void measure();
    void fit(int room);
    void setFolded(bool fold);
    void place(QObject *content, int row, int column, int rowSpan, int columnSpan);

    QWidget *window;
    QGridLayout *grid;
    QVector<Cell> cells; // as the form placed them
    QList<QObject *> order;
    QList<QBoxLayout *> rows;
    bool folded = false;
    int wideWidth = 0;
};
