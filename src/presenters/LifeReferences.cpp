// The Lifetime tab's reference curves: earlier runs opened from their pixel files.

#include "presenters/LifePresenter.h"

#include "views/LifetimeView.h"
#include "views/plots/ReferenceStyle.h"

// Keeps the Lifetime tab's reference files in reference_files_ and rebuilds the figure table from
// scratch each time. The table holds the current run's rows followed by one row per reference, so
// adding or clearing a reference redraws it without touching the run's own rows.
void LifePresenter::addReference(const QString& path, int pixel,
                                 std::shared_ptr<const LodSeries> series,
                                 const LifetimeFigures::Figures& figures) {
    // Walks backwards so removeAt does not shift entries still to be checked; reopening a path
    // replaces its earlier row rather than duplicating it.
    for (int k = reference_files_.size() - 1; k >= 0; --k)
        if (reference_files_[k].path == path) reference_files_.removeAt(k);
    reference_files_ << ReferenceFile{path, {ReferenceStyle::name(path, pixel), figures}};
    life_view->addReference(path, pixel, std::move(series));
    showFigureTable(run_figures.rows());
}

void LifePresenter::clearReferences() {
    reference_files_.clear();
    life_view->clearReferences();
    showFigureTable(run_figures.rows());
}

void LifePresenter::showFigureTable(const QVector<LifetimeReport::Row>& run_rows) {
    QVector<LifetimeReport::Row> rows = run_rows;
    for (const ReferenceFile& file : reference_files_) rows << file.row;
    QStringList titles = LifetimeReport::columnTitles(QStringLiteral("Pixel"));
    QVector<QStringList> texts;
    for (const LifetimeReport::Row& row : rows) texts << LifetimeReport::rowTexts(row);
    appendScaledColumns(rows, &titles, &texts);
    life_view->setFigures(titles, texts, reference_files_.size());
}
