#pragma once

#include <QtGlobal>

// Peak resident memory of this process, in MiB, since the last resetPeakMemory() (Linux's
// own peak, Windows' working set sampled; 0 where unknown).
qint64 peakMemoryMiB();
void resetPeakMemory();
