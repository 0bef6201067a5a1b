#pragma once

#include <QProgressBar>

// The start-up progress bar. It has no settings of its own: it exists so that the style sheet
// can give it its own look by class name.
class SplashProgress : public QProgressBar {
    Q_OBJECT
  public:
    explicit SplashProgress(QWidget* parent = nullptr);
};
