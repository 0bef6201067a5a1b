/*
 * Keeps a table of run figures under a fold button, in three bands of rows: the run's pixel rows,
 * then the bold spread row, then the italic grey reference rows at the bottom. The markers live on
 * each row's first-column item, Qt::UserRole for a reference and kSpreadRole for the spread row,
 * and every lookup scans for them, so rows are placed by searching rather than by stored indices.
 * Rows are found by the text of their first cell within their kind, so a pixel and a reference
 * with the same name stay apart.
 */
#include "views/FiguresTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Marks the device's row, which is neither a pixel's nor a reference's.
constexpr int kSpreadRole = Qt::UserRole + 1;
// The first cell of the spread row; U+00B1 is the plus-minus sign.
const QString kSpreadName = QStringLiteral("Mean \u00b1 SD");

}  // namespace

FiguresTable::FiguresTable(QWidget* parent) : QWidget(parent) {
    fold_btn = new QToolButton;
    fold_btn->setText(QStringLiteral("Figures"));
    fold_btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fold_btn->setCheckable(true);
    fold_btn->setAutoRaise(true);
    figures_table = new QTableWidget(0, 2);
    figures_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    figures_table->verticalHeader()->setVisible(false);
    figures_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    figures_table->setMaximumHeight(170);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_row = new QHBoxLayout;
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->addWidget(fold_btn);
    layout->addLayout(title_row);
    layout->addWidget(figures_table);
    connect(fold_btn, &QToolButton::toggled, this, &FiguresTable::setExpanded);
    // Called last so the button's check state, arrow and the table's visibility start out in step.
    setExpanded(true);
}

void FiguresTable::setTitles(const QStringList& titles) {
    // Example: titles {"CE (cd/A)"} give the headers "Pixel", "Points" and "CE\n(cd/A)"; a title
    // without " (" stays on one line.
    const QStringList all = QStringList{QStringLiteral("Pixel"), QStringLiteral("Points")} + titles;
    figures_table->setColumnCount(all.size());
    QStringList shown;
    // Two lines per title keep the columns narrow: the quantity over its unit.
    for (QString t : all) shown << t.replace(QStringLiteral(" ("), QStringLiteral("\n("));
    figures_table->setHorizontalHeaderLabels(shown);
}

// The spread row carries no reference marker, so it is removed too; walking upward keeps the
// indices of the rows still to visit valid as rows go.
void FiguresTable::clear() {
    for (int row = figures_table->rowCount() - 1; row >= 0; --row)
        if (!isReferenceRow(row)) figures_table->removeRow(row);
}

void FiguresTable::setFigures(int pixel, int points, const QStringList& texts) {
    const QString name = QString::number(pixel);
    // A pixel's row is keyed by its number as text, searched among non-reference rows only.
    int row = findRow(name, false);
    if (row < 0) {
        // After the run's rows, before the device's and the references'.
        row = spreadRow() >= 0 ? spreadRow() : firstReferenceRow();
        figures_table->insertRow(row);
    }
    fillRow(row, name, points, texts, false);
}

void FiguresTable::setReferenceFigures(const QString& name, int points, const QStringList& texts) {
    int row = findRow(name, true);
    if (row < 0) {
        // References always append at the bottom, so they keep the order they were first set in.
        row = figures_table->rowCount();
        figures_table->insertRow(row);
    }
    fillRow(row, name, points, texts, true);
}

void FiguresTable::clearReferences() {
    for (int row = figures_table->rowCount() - 1; row >= 0; --row)
        if (isReferenceRow(row)) figures_table->removeRow(row);
}

bool FiguresTable::isReferenceRow(int row) const {
    const QTableWidgetItem* item = figures_table->item(row, 0);
    // A row whose first item is missing, as right after insertRow, counts as no reference.
    return item && item->data(Qt::UserRole).toBool();
}

int FiguresTable::firstReferenceRow() const {
    int row = 0;
    while (row < figures_table->rowCount() && !isReferenceRow(row)) ++row;
    return row;
}

int FiguresTable::spreadRow() const {
    for (int row = 0; row < figures_table->rowCount(); ++row) {
        const QTableWidgetItem* item = figures_table->item(row, 0);
        if (item && item->data(kSpreadRole).toBool()) return row;
    }
    return -1;
}

void FiguresTable::setSpread(const QStringList& texts) {
    int row = spreadRow();
    if (texts.isEmpty()) {
        if (row >= 0) figures_table->removeRow(row);
        return;
    }
    if (row < 0) {
        // A single spread row is kept: it is reused when found and otherwise inserted directly
        // above the references.
        row = firstReferenceRow();
        figures_table->insertRow(row);
    }
    const QStringList cells = QStringList{kSpreadName, QString()} + texts;
    // Texts beyond the column count are dropped; columns past the list keep whatever item they
    // held.
    for (int c = 0; c < cells.size() && c < figures_table->columnCount(); ++c) {
        // Empty texts, the blank second cell included, show as an en dash.
        auto* item = new QTableWidgetItem(cells[c].isEmpty() ? QStringLiteral("\u2013") : cells[c]);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        figures_table->setItem(row, c, item);
    }
    // setItem replaced the earlier first item, so the marker is written anew on every call.
    figures_table->item(row, 0)->setData(kSpreadRole, true);
}

int FiguresTable::findRow(const QString& name, bool reference) const {
    for (int row = 0; row < figures_table->rowCount(); ++row) {
        const QTableWidgetItem* item = figures_table->item(row, 0);
        if (item && isReferenceRow(row) == reference && item->text() == name) return row;
    }
    return -1;
}

void FiguresTable::fillRow(int row, const QString& name, int points, const QStringList& texts,
                           bool reference) {
    const QStringList cells = QStringList{name, QString::number(points)} + texts;
    for (int c = 0; c < cells.size() && c < figures_table->columnCount(); ++c) {
        auto* item = new QTableWidgetItem(cells[c].isEmpty() ? QStringLiteral("\u2013") : cells[c]);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (reference) {
            QFont font = item->font();
            font.setItalic(true);
            item->setFont(font);
            item->setForeground(QColor(110, 110, 110));
            item->setToolTip(QStringLiteral("Reference: %1").arg(name));
        }
        figures_table->setItem(row, c, item);
    }
    // setItem replaced any earlier first item with an unmarked one, so the marker is written each
    // time; with no columns there is no item and it is skipped.
    if (QTableWidgetItem* first = figures_table->item(row, 0))
        first->setData(Qt::UserRole, reference);
}

void FiguresTable::setExpanded(bool expanded) {
    // The blocker keeps setChecked from emitting toggled back into this slot when it is called
    // from outside.
    const QSignalBlocker block(fold_btn);
    fold_btn->setChecked(expanded);
    fold_btn->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    figures_table->setVisible(expanded);
}
