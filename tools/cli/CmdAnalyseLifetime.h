#pragma once

#include <QStringList>

// `lumivar-cli analyse lifetime FILE... [--json]`; returns the exit status.
int analyseLifetime(const QStringList& args);
