/*
 * Builds a plot's export menu: three actions with icons, a button that opens the menu, and a
 * right-click on the plot that pops the menu up at the cursor. The menu is the plot's child, so it
 * goes with the plot; besideButton places the button into one row with a given control.
 */
#include "widgets/PlotExportMenu.h"

#include "widgets/Buttons.h"
#include "widgets/IconFont.h"

#include <qcustomplot.h>

#include <QHBoxLayout>

PlotExportMenu::PlotExportMenu(QCustomPlot* plot) : QMenu(plot) {
    save_image_action = addAction(QStringLiteral("Save Image\u2026"));
    save_image_action->setIcon(
        IconFont::icon(IconFont::Set::MaterialDesign6, QStringLiteral("content-save-outline")));
    copy_image_action = addAction(QStringLiteral("Copy Image"));
    copy_image_action->setIcon(
        IconFont::icon(IconFont::Set::MaterialDesign6, QStringLiteral("image-outline")));
    copy_data_action = addAction(QStringLiteral("Copy Data"));
    copy_data_action->setIcon(
        IconFont::icon(IconFont::Set::MaterialDesign6, QStringLiteral("content-copy")));

    export_btn = new MenuButton(IconFont::icon(IconFont::Set::MaterialDesign6,
                                               QStringLiteral("export-variant"), Qt::white));
    export_btn->setToolTip(QStringLiteral("Save or copy the plot's image or data"));
    export_btn->setMenu(this);

    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in plot coordinates, while popup needs screen coordinates.
    connect(plot, &QWidget::customContextMenuRequested, this,
            [this, plot](const QPoint& pos) { popup(plot->mapToGlobal(pos)); });
}

QWidget* PlotExportMenu::besideButton(QWidget* reset) {
    auto* row = new QWidget;
    // The layout reparents `reset` and export_btn into the returned row, which has no parent until
    // the caller places it.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(reset);
    layout->addWidget(export_btn);
    return row;
}
