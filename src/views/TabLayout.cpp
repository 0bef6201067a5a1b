/*
 * Lays out a tab: its panels stacked in a fixed left column and the plot taking the rest.
 */
#include "views/TabLayout.h"

#include <QGridLayout>

namespace TabLayout {

void arrange(QWidget* tab, const QList<QWidget*>& column, QWidget* plot) {
    auto* outer = new QGridLayout(tab);
    auto* left = new QGridLayout;
    for (int row = 0; row < column.size(); ++row) left->addWidget(column[row], row, 0);
    left->setRowMinimumHeight(2, 150);
    outer->addLayout(left, 0, 0);
    outer->addWidget(plot, 0, 1);
    outer->setColumnMinimumWidth(0, 280);
    // Stretch 0 against 1 gives all extra width to the plot.
    outer->setColumnStretch(0, 0);
    outer->setColumnStretch(1, 1);
}

}  // namespace TabLayout
