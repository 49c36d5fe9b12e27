#pragma once

#include <QLabel>

class QPaintEvent;

// A one-line label that shows as much of its text as its width allows,
// with an ellipsis in the middle, and the whole text as its tool tip when
// cut. It asks its layout for no more room than the ellipsis: a long host
// or journal name must not widen the window it heads.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget *parent = nullptr);
    ~ElidingLabel() override;

    // What the label shows of text() at its present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textArea() const;
};
