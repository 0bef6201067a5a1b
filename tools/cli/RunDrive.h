#pragma once

#include "util/LifetimeRunRecord.h"

#include <QString>

// `lumivar-cli lifetime --drive voltage|current:J|luminance:L0`: how a run drives its pixels.
namespace RunDrive {

// What is wrong with `text` ("" when it reads), the drive it gives in `drive`. A luminance
// drive needs a calibration K (cd/m² per A), given as `k` and `dark`; 0 for none.
QString parse(const QString& text, double k, double dark, LifetimeRunRecord::Drive* drive);

// The help's lines for --drive.
QString helpLines();

}  // namespace RunDrive
