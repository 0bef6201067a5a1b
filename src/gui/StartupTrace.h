#pragma once

// With LUMIVAR_STARTUP_TRACE set, each call prints the processor time and the wall clock spent
// since the previous one (and since the first) to standard error, with the stage's name: where
// a start-up's time goes, stage by stage. Costs one environment look-up otherwise.
void startupStage(const char* name);
