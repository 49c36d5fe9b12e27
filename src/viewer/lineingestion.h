#pragma once

#include "run/pieceprocessor.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <memory>

class LogView;

// Puts the output of the viewer's query into its view, piece by piece: the
// text into the view's store, journalctl's colours, when the query asked
// for them, as line styles and spans, and the syslog identifier of every
// line, each one reported the first time it shows.
//
// The work on a piece is done in two steps: prepare() decodes the colours,
// reads every line's identifier and makes the spans and the UTF-8 text; it
// runs on the hand-off's thread when the ingestion is the connection's
// PieceProcessor. Applying the result to the view is all that is left for
// the GUI thread.
class LineIngestion : public QObject, public PieceProcessor
{
    Q_OBJECT

public:
    explicit LineIngestion(LogView *view, QObject *parent = nullptr);
    ~LineIngestion() override;

    // Whether the pieces of the query that runs hold journalctl's colours.
    void setColoured(bool coloured);
    bool isColoured() const { return coloured; }
    // Forgets the identifiers seen, so that they are reported anew.
    void forgetIdentifiers();

    // Appends one piece of output; returns its text as it now stands in
    // the view.
    QString append(const QString &piece);
    // The same without the text: the piece's prepared result is used when
    // the hand-off made one for it, else the piece is prepared here.
    void ingest(const QString &piece);

    // PieceProcessor: on the hand-off's thread, and on the GUI thread.
    std::shared_ptr<Result> prepare(const QString &piece) override;
    void prepared(std::shared_ptr<Result> result) override;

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
    struct Prepared;
    std::shared_ptr<Prepared> prepareNow(const QString &piece, bool keepText) const;
    void apply(const Prepared &piece);

    LogView *view; // in the viewer's form
    QSet<QString> seenIdentifiers;
    // Read by the hand-off's thread as well.
    std::atomic<bool> coloured { false };
    // The result for the piece that the hand-off delivers next.
    std::shared_ptr<Prepared> waiting;
};
