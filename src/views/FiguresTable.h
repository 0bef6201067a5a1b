#pragma once

#include <QStringList>
#include <QWidget>

class QTableWidget;
class QToolButton;

// The figures of a run under the I-V-L plot: one row per pixel (turn-on voltage, the point at
// 1000 cd/m², the largest CE, J and L at the last forward point), filled in as points arrive.
// Folds away to its title line.
class FiguresTable : public QWidget {
    Q_OBJECT
  public:
    explicit FiguresTable(QWidget* parent = nullptr);

    QToolButton* fold_btn = nullptr;  // "Figures"
    QTableWidget* figures_table = nullptr;

    // Column titles after "Pixel" and "Points".
    void setTitles(const QStringList& titles);
    // The run's rows; the references' stay.
    void clear();
    // The row of `pixel` (added after the run's other rows when new); "" shows as "–".
    void setFigures(int pixel, int points, const QStringList& texts);
    void setExpanded(bool expanded);

    // Rows of curves opened from earlier runs, after the run's own and marked as references
    // (their name in the first column, in italics and grey); `name` is the legend's label.
    void setReferenceFigures(const QString& name, int points, const QStringList& texts);
    void clearReferences();
    // Whether a row holds a reference.
    bool isReferenceRow(int row) const;

  private:
    int findRow(const QString& name, bool reference) const;
    void fillRow(int row, const QString& name, int points, const QStringList& texts,
                 bool reference);
};
