#pragma once

#include <QGroupBox>
#include <QPointF>
#include <QStringList>
#include <QVector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QTableWidget;

// Under the Lifetime plot: where the run stands (a progress bar with pass, elapsed, remaining
// and next-pass times), the opt-in "End when every pixel reaches [LTxx]", and the lifetime
// table of the run, one row per pixel. Passive: the presenter fills it and keeps the option.
class LifetimeFiguresPanel : public QGroupBox {
    Q_OBJECT
  public:
    explicit LifetimeFiguresPanel(QWidget* parent = nullptr);

    QProgressBar* progress_bar = nullptr;
    QLabel* progress_label = nullptr;
    QCheckBox* end_check = nullptr;
    QComboBox* end_box = nullptr;  // LT95, LT90, LT80, LT70, LT50
    QTableWidget* figures_table = nullptr;

    // The level chosen in end_box (95 … 50); the projection runs to it too.
    int endLevel() const;

  public slots:
    void setEndLevel(bool enabled, int level);
    void setProgress(double fraction, const QString& text);
    // The last `reference_rows` rows belong to earlier runs opened from their files and are
    // marked as such (italic, grey).
    void setTable(const QStringList& titles, const QVector<QStringList>& rows,
                  int reference_rows = 0);
    // The option is fixed while a run goes on.
    void enableOptions(bool enabled);

  signals:
    void end_level_signal(bool enabled, int level);
};
