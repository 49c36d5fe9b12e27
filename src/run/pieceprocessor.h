#pragma once

#include <QString>

#include <memory>

// Work a receiver of a command's output wants done on each piece before it
// reaches the GUI thread: the hand-off (OutputHandoff) calls prepare() on a
// thread of its own for every piece, in order, and hands the result to
// prepared() on the GUI thread just before the piece itself goes out, so
// that the receiver's slot only needs to apply what was made.
class PieceProcessor
{
public:
    // What prepare() made of one piece; the receiver's own subclass.
    struct Result
    {
        virtual ~Result();
        QString piece; // the piece it was made from, shared
    };

    virtual ~PieceProcessor();

    // On the hand-off's thread, one piece at a time; must not touch what
    // the GUI thread uses without a lock.
    virtual std::shared_ptr<Result> prepare(const QString &piece) = 0;
    // On the GUI thread, right before `result->piece` is delivered.
    virtual void prepared(std::shared_ptr<Result> result) = 0;
};
