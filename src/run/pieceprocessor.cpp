/*
 * Defines both virtual destructors out of line, which anchors the vtables in this unit.
 */
#include "run/pieceprocessor.h"

PieceProcessor::Result::~Result() = default;

PieceProcessor::~PieceProcessor() = default;
