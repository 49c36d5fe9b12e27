#pragma once

#include <QList>
#include <QObject>

class QLabel;
class QSlider;
class QWidget;

// Places the labels of a horizontal slider's values each centred under the
// tick of its value, the first and last kept inside their row. A layout
// that gives each label an equal share of the row puts them under the
// ticks only at the middle: the ticks run from the centre of the handle at
// one end to its centre at the other.
//
// The labels are children of `row`, which has no layout of its own and
// lies under the slider, as wide as it; label i stands for the slider's
// minimum plus i. The placer is a Qt child of `row`.
class TickLabels : public QObject
{
    Q_OBJECT

public:
    TickLabels(QSlider *slider, QWidget *row, const QList<QLabel *> &labels);
    ~TickLabels() override;

    // Where the tick of `value` lies, in the row's coordinates.
    int tickX(int value) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void setRowMinimum();

    QSlider *slider; // a sibling of the row, in the same form
    QWidget *row; // the parent
    QList<QLabel *> labels; // children of the row
};
