#pragma once

#include <QtGlobal>

// The largest resident size of this process since the last reset, in KiB;
// -1 when the kernel does not tell.
qint64 peakResidentKiB();
// The resident size of this process now, in KiB; -1 when the kernel does
// not tell.
qint64 residentKiB();
// Starts a new peak at the present resident size; false when the kernel
// does not allow it.
bool resetPeakResident();
