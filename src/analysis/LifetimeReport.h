#pragma once

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimeVoltage.h"
#include "util/FileFunctions.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

// The lifetime table in the forms it is handed out: text for a terminal, JSON, and the columns
// of the summary file. One row per pixel or pixel file; a figure that cannot be formed is a
// dash in the text, null in JSON and an empty cell in the file.
namespace LifetimeReport {

struct Row {
    Row() = default;
    Row(QString label_, LifetimeFigures::Figures figures_, LifetimeVoltage::Rise voltage_ = {})
        : label(std::move(label_)), figures(std::move(figures_)), voltage(std::move(voltage_)) {}

    QString label;  // "Pixel 3", or the file a row was read from
    LifetimeFigures::Figures figures;
    LifetimeVoltage::Rise voltage;  // V0, V now, ΔV now and at each measured LTx
};

// The column titles of the table, shared by the text, the tab and the summary file.
QStringList columnTitles(const QString& first_column);
// One row's cells in the table's text form ("–" for none, "2.000*" for a beta at its limit).
QStringList rowTexts(const Row& row);

// A fixed-width text table with a title row; a line under it says what "*" means when a beta
// is marked.
QString text(const QVector<Row>& rows, const QString& first_column);

// One object per row: file (the label), passes, hours, pd0, ratio, lt {95 … 50},
// fit {tau_h, beta, rms, beta_at_limit} or null, projected {95 … 50},
// voltage {v0, now, delta, at_limit, at_lt {95 … 50}}.
QJsonArray json(const QVector<Row>& rows);

// The summary file's table: the title row, then one row per pixel.
FileFunctions::ColumnTable summaryColumns(const QVector<Row>& rows);

}  // namespace LifetimeReport
