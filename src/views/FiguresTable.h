#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QTableWidget;
class QToolButton;

// The figures of a run under the I-V-L plot: one row per pixel (turn-on voltage, the point at
// 1000 cd/m², the largest CE, J and L at the last forward point), filled in as points arrive,
// and with two pixels or more a "Mean ± SD" row of the device under them. Folds away to its
// title line.
class FiguresTable : public QWidget {
    Q_OBJECT
  public:
    explicit FiguresTable(QWidget* parent = nullptr);

    QToolButton* fold_btn = nullptr;   // "Figures"
    QHBoxLayout* title_row = nullptr;  // the fold button, then what the tab adds beside it
    QTableWidget* figures_table = nullptr;

    // Column titles after "Pixel" and "Points".
    void setTitles(const QStringList& titles);
    // The run's rows; the references' stay.
    void clear();
    // The row of `pixel` (added after the run's other rows when new); "" shows as "–".
    void setFigures(int pixel, int points, const QStringList& texts);
    void setExpanded(bool expanded);

    // The device's row under the pixels' ("Mean ± SD" in the first column, `texts` from the
    // third, the second empty); an empty list takes it away.
    void setSpread(const QStringList& texts);
    // The row that holds the device's mean ± SD, or -1.
    int spreadRow() const;

    // Rows of curves opened from earlier runs, after the run's own and marked as references
    // (their name in the first column, in italics and grey); `name` is the legend's label.
    void setReferenceFigures(const QString& name, int points, const QStringList& texts);
    void clearReferences();
    // Whether a row holds a reference.
    bool isReferenceRow(int row) const;

  private:
    int findRow(const QString& name, bool reference) const;
    int firstReferenceRow() const;
    void fillRow(int row, const QString& name, int points, const QStringList& texts,
                 bool reference);
};
