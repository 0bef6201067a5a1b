/*
 * Adds nothing to QProgressBar; the constructor only passes on the parent.
 */
#include "widgets/SplashProgress.h"

SplashProgress::SplashProgress(QWidget* parent) : QProgressBar(parent) {}
