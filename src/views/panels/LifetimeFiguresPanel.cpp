/*
 * Builds the panel under the lifetime plot: a progress bar with its text, the end-level option and
 * the lifetime table. A change by the user to either option control is reported through
 * end_level_signal. setEndLevel sets both controls with their signals blocked, so the presenter's
 * own updates are not echoed back to it. setTable rewrites the table's items in place and styles
 * the trailing reference rows.
 */
#include "views/panels/LifetimeFiguresPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace {
// Each end_box entry carries its level as data, so endLevel and setEndLevel work by number, not by
// the "LTxx" text.
constexpr int kLevels[] = {95, 90, 80, 70, 50};
}

LifetimeFiguresPanel::LifetimeFiguresPanel(QWidget* parent) : QGroupBox(parent) {
    progress_bar = new QProgressBar;
    // A range of 0 to 1000 gives permille steps; setProgress scales a fraction to it, e.g. 0.4567
    // becomes 457.
    progress_bar->setRange(0, 1000);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_label = new QLabel;
    end_check = new QCheckBox(QStringLiteral("End when every pixel reaches"));
    end_box = new QComboBox;
    for (int level : kLevels) end_box->addItem(QStringLiteral("LT%1").arg(level), level);
    // The last entry, LT50, is selected at first.
    end_box->setCurrentIndex(end_box->count() - 1);
    figures_table = new QTableWidget;
    figures_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    figures_table->verticalHeader()->setVisible(false);
    figures_table->setSelectionMode(QAbstractItemView::NoSelection);
    figures_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* grid = new QGridLayout(this);
    grid->addWidget(progress_bar, 0, 0, 1, 2);
    grid->addWidget(progress_label, 1, 0);
    auto* end_row = new QHBoxLayout;
    end_row->addWidget(end_check);
    end_row->addWidget(end_box);
    grid->addLayout(end_row, 1, 1, Qt::AlignRight);
    grid->addWidget(figures_table, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);

    // One lambda serves both controls, so either change reports the full pair; picking LT80 with
    // the box unticked emits (false, 80).
    auto announce = [this] { emit end_level_signal(end_check->isChecked(), endLevel()); };
    connect(end_check, &QCheckBox::toggled, this, announce);
    connect(end_box, qOverload<int>(&QComboBox::currentIndexChanged), this, announce);
}

int LifetimeFiguresPanel::endLevel() const {
    return end_box->currentData().toInt();
}

void LifetimeFiguresPanel::setEndLevel(bool enabled, int level) {
    const QSignalBlocker check(end_check);
    const QSignalBlocker box(end_box);
    end_check->setChecked(enabled);
    const int index = end_box->findData(level);
    // A level with no entry, e.g. 60, leaves the selection as it was; the check state is still
    // applied.
    if (index >= 0) end_box->setCurrentIndex(index);
}

void LifetimeFiguresPanel::setProgress(double fraction, const QString& text) {
    // Clamped first, so 1.2 fills the bar at 1000 and -0.1 empties it at 0.
    progress_bar->setValue(int(std::round(std::clamp(fraction, 0.0, 1.0) * 1000)));
    progress_label->setText(text);
}

void LifetimeFiguresPanel::setTable(const QStringList& titles, const QVector<QStringList>& rows,
                                    int reference_rows) {
    // Repainting is off while cells are rewritten, so the table repaints once.
    figures_table->setUpdatesEnabled(false);
    // The header labels are set only when the column count changes; with the same count, the
    // labels already shown stay.
    if (figures_table->columnCount() != titles.size()) {
        figures_table->setColumnCount(titles.size());
        figures_table->setHorizontalHeaderLabels(titles);
    }
    figures_table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size() && c < titles.size(); ++c) {
            QTableWidgetItem* item = figures_table->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                figures_table->setItem(r, c, item);
            }
            item->setText(rows[r][c]);
            // Items are reused from pass to pass: a run's row may stand where a reference did.
            const bool reference = r >= rows.size() - reference_rows;
            QFont italic = figures_table->font();
            italic.setItalic(true);
            // An empty QVariant clears the role, so a run row falls back to the table's font and
            // colour and loses any earlier reference styling.
            item->setData(Qt::FontRole, reference ? QVariant(italic) : QVariant());
            item->setData(Qt::ForegroundRole,
                          reference ? QVariant(QColor(110, 110, 110)) : QVariant());
        }
    figures_table->setUpdatesEnabled(true);
}

void LifetimeFiguresPanel::enableOptions(bool enabled) {
    // Only the end option is locked; the table and progress keep updating.
    end_check->setEnabled(enabled);
    end_box->setEnabled(enabled);
}
