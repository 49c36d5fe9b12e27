#pragma once

#include "journal/journalcolours.h"
#include "journal/sgrdecoder.h"
#include "text/linestore.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <vector>

class LogView;
class Timeline;

// Puts the output of the viewer's query into its view, piece by piece: the
// text into the view's store, journalctl's colours, when the query asked
// for them, as line styles and spans where they are drawn, every line's
// marks (LinePriority: where an entry starts and its priority, known from
// the colours whether they are drawn or not), and the syslog identifier of
// every line, each one reported the first time it shows.
class LineIngestion : public QObject
{
    Q_OBJECT

public:
    explicit LineIngestion(LogView *view, QObject *parent = nullptr);
    ~LineIngestion() override;

    // Whether the pieces of the query that runs hold journalctl's colours.
    void setColoured(bool coloured);
    bool isColoured() const { return coloured; }
    // Whether the view draws the colours; they tell the lines' priorities
    // all the same.
    void setColoursDrawn(bool drawn);
    // The strip that counts every line by time as it comes; none for null.
    void setTimeline(Timeline *timeline);
    // Forgets the identifiers seen, so that they are reported anew.
    void forgetIdentifiers();

    // Appends one piece of output; returns its text as it now stands in
    // the view.
    QString append(const QString &piece);

    // The syslog identifier of one line of journalctl's short output: the
    // field after the time stamp and the host name, without its "[pid]".
    // Empty for lines that hold none: continuation lines of multi-line
    // messages, journalctl's own "-- ... --" remarks, anything else.
    static QString identifierOfLine(QStringView line);

    // The line attribute that marks a line journalctl coloured, above the
    // style of its message (SgrDecoder's seven bits). Marked lines have no
    // format of their own; their spans are drawn.
    static constexpr quint8 colouredLine = 0x80;

signals:
    // Identifiers not seen before, in the order of their lines.
    void identifiersSeen(const QStringList &identifiers);

private:
    // Collects the identifiers of `piece`, whose lines end at lineEnds and
    // whose first line is the view's line `first`, marks its lines in the
    // view, and counts them by time, by the styles of their lines.
    void scanPiece(const QString &piece, qint64 first,
                   const QVector<SgrDecoder::LineStyle> &styles);

    LogView *view; // in the viewer's form
    Timeline *timeline = nullptr; // the viewer's, which outlives this
    QSet<QString> seenIdentifiers;
    // Takes journalctl's colours out where they are not drawn.
    JournalColours plainColours;
    bool coloured = false;
    bool coloursDrawn = true;
    // Kept from piece to piece, so that their memory is reused.
    SgrDecoder::Result decoded;
    std::vector<int> lineEnds;
    QVector<LineStore::Span> spans;
    QString probe;
};
