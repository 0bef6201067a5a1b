#pragma once

#include <QIcon>

// The program's icon (":/kestrine-icon"), read once: the file holds many sizes, and reading it
// again for each window that shows it costs milliseconds at start-up.
QIcon appIcon();
