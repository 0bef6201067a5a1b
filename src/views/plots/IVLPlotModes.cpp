// The photometric modes of the I-V-L plot: which quantity each axis carries, and the curves'
// data computed from the records as they grow.

#include "views/plots/IVLPlot.h"

#include "views/plots/EqeOverlay.h"
#include "widgets/DoubleYPlot.h"
#include "widgets/FigureLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStandardItemModel>

#include <iterator>

namespace {

struct AxisQuantity {
    const char* label;
    const char* unit;
    bool prefixed = true;  // J stays in mA/cm², as the figures table and the files give it
};

// Per mode: x, left and right axes, and the texts of the boxes that show or hide the solid and
// the dashed curves.
struct ModeRow {
    const char* name;
    AxisQuantity x, left, right;
    const char* log_left;   // the left toggle's text (it acts on x in Efficiency)
    const char* log_right;  // nullptr: no toggle
    const char* show_solid;
    const char* show_dashed;
};

const ModeRow kModes[] = {
    {"Currents",
     {"Voltage", "V"},
     {"LED Current", "A"},
     {"Photodiode Current", "A"},
     "Log I LED",
     "Log I PD",
     "Show LED Current",
     "Show PD Current"},
    {"J\u2013V\u2013L",
     {"Voltage", "V"},
     {"Current Density", "mA/cm\u00b2", false},
     {"Luminance", "cd/m\u00b2", false},
     "Log J",
     "Log L",
     "Show J",
     "Show L"},
    {"Efficiency",
     {"Current Density", "mA/cm\u00b2", false},
     {"Current Efficiency", "cd/A", false},
     {"Power Efficiency", "lm/W", false},
     "Log J",
     nullptr,
     "Show CE",
     "Show PE"},
    // The roll-off as papers plot it; EQE joins on an axis of its own (EqeOverlay).
    {"CE, EQE\u2013L",
     {"Luminance", "cd/m\u00b2", false},
     {"Current Efficiency", "cd/A", false},
     {"Power Efficiency", "lm/W", false},
     "Log L",
     nullptr,
     "Show CE",
     "Show PE"},
};

// Modes whose x axis is a photometric quantity, which the left toggle then acts on.
bool efficiencyMode(IVLPlot::Mode m) {
    return m == IVLPlot::Mode::Efficiency || m == IVLPlot::Mode::EfficiencyL;
}

// Each curve point carries the index of its reading in the record as its parameter t, so that
// a point read off the plot leads back to the whole reading.
struct Series {
    QVector<double> t, x, left, right_t, right_x, right;
};

void put(QVector<double>* ts, QVector<double>* keys, QVector<double>* vals, int index, double k,
         double v, bool logKey, bool logValue) {
    // On a log axis a point at or below zero has no place: it is left out, never clamped.
    if ((logKey && !(k > 0.0)) || (logValue && !(v > 0.0))) return;
    *ts << index;
    *keys << k;
    *vals << v;
}

}  // namespace

void IVLPlot::buildPhotometryControls() {
    mode_box = new QComboBox;
    for (const ModeRow& row : kModes) mode_box->addItem(QString::fromUtf8(row.name));
    log_left_check = new QCheckBox(QString::fromUtf8(kModes[0].log_left));
    log_right_check = new QCheckBox(QString::fromUtf8(kModes[0].log_right));
    connect(mode_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &IVLPlot::setMode);
    connect(log_left_check, &QCheckBox::toggled, this, &IVLPlot::setLogLeft);
    connect(log_right_check, &QCheckBox::toggled, this, &IVLPlot::setLogRight);
    setPhotometry(0.0, {});
}

void IVLPlot::setPhotometry(double area_cm2, const Photometry::Calibration& calibration) {
    area_ = area_cm2;
    calibration_ = calibration;
    QString missing;
    if (!(area_ > 0.0))
        missing = QStringLiteral("Needs the pixel area (Pixel Area in the device settings).");
    if (!calibration_.isSet())
        missing += (missing.isEmpty() ? QString() : QStringLiteral("\n")) +
                   QStringLiteral(
                       "Needs the photodiode calibration of this test system "
                       "(Tools > Photodiode Calibration\u2026).");
    auto* model = qobject_cast<QStandardItemModel*>(mode_box->model());
    for (int m = 1; m < model->rowCount(); ++m) {
        QStandardItem* item = model->item(m);
        item->setEnabled(missing.isEmpty());
        item->setToolTip(missing);
    }
    if (!missing.isEmpty() && mode_box->currentIndex() != 0)
        mode_box->setCurrentIndex(0);  // setMode follows
    else
        setMode(mode_box->currentIndex());
}

void IVLPlot::setMode(int mode) {
    mode_ = Mode(qBound(0, mode, int(std::size(kModes)) - 1));
    const ModeRow& row = kModes[int(mode_)];
    const QSignalBlocker blockLeft(log_left_check);
    const QSignalBlocker blockRight(log_right_check);
    log_left_check->setText(QString::fromUtf8(row.log_left));
    toggle_led->setText(QString::fromUtf8(row.show_solid));
    toggle_pd->setText(QString::fromUtf8(row.show_dashed));
    // What a figure's legend says the two line styles stand for: the boxes' own words.
    graph_iv->setProperty(
        FigureLayout::line_key,
        QStringList{QStringLiteral("solid"), QString::fromUtf8(row.show_solid).mid(5),
                    QStringLiteral("dash"), QString::fromUtf8(row.show_dashed).mid(5)});
    log_left_check->setChecked(log_left_[int(mode_)]);
    log_right_check->setVisible(row.log_right != nullptr);
    if (row.log_right) {
        log_right_check->setText(QString::fromUtf8(row.log_right));
        log_right_check->setChecked(log_right_);
    }
    applyAxes();
}

void IVLPlot::setLogLeft(bool on) {
    log_left_[int(mode_)] = on;
    applyAxes();
}

void IVLPlot::setLogRight(bool on) {
    log_right_ = on;
    applyAxes();
}

void IVLPlot::applyAxes() {
    const ModeRow& row = kModes[int(mode_)];
    const bool logLeft = log_left_[int(mode_)];
    const bool logRight = log_right_ && row.log_right;
    const bool logX = efficiencyMode(mode_) && logLeft;
    ranging_ = true;
    graph_iv->setAxisQuantity(graph_iv->xAxis, QString::fromUtf8(row.x.label),
                              QString::fromUtf8(row.x.unit), logX, row.x.prefixed);
    graph_iv->setAxisQuantity(graph_iv->yAxis, QString::fromUtf8(row.left.label),
                              QString::fromUtf8(row.left.unit), logLeft && !logX,
                              row.left.prefixed);
    graph_iv->setAxisQuantity(graph_iv->right_axis, QString::fromUtf8(row.right.label),
                              QString::fromUtf8(row.right.unit), logRight, row.right.prefixed);
    ranging_ = false;
    eqe->setMode(efficiencyMode(mode_), logX, mode_ == Mode::EfficiencyL);
    for (int k = 0; k < records_.size(); ++k) showCurves(k);
    showReferences();
    // A new quantity on an axis: every axis follows the data again.
    resetView();
}

void IVLPlot::showCurves(int index) {
    if (index < 0 || index >= records_.size() || index >= led_curves.size()) return;
    fillCurves(records_[index], led_curves[index], pd_curves[index]);
    eqe->update(index, records_[index], curveColour(index, pixel_total),
                led_curves[index]->layer());
}

void IVLPlot::fillCurves(const PixelRecord& r, QCPCurve* led, QCPCurve* pd) const {
    fillCurves(r, led, pd, area_, calibration_);
}

void IVLPlot::fillCurves(const Reference& reference) const {
    fillCurves(reference.record, reference.led, reference.pd, areaOf(&reference),
               calibrationOf(&reference));
}

double IVLPlot::areaOf(const Reference* reference) const {
    return reference && reference->own ? reference->own->first : area_;
}

const Photometry::Calibration& IVLPlot::calibrationOf(const Reference* reference) const {
    return reference && reference->own ? reference->own->second : calibration_;
}

void IVLPlot::fillCurves(const PixelRecord& r, QCPCurve* led, QCPCurve* pd, double area,
                         const Photometry::Calibration& calibration) const {
    const bool logLeft = log_left_[int(mode_)];
    const bool logRight = log_right_ && kModes[int(mode_)].log_right;
    const int n = std::min({r.voltage.size(), r.led_current.size(), r.pd_current.size()});
    Series s;
    for (int k = 0; k < n; ++k) {
        const double v = r.voltage[k].value();
        const double i = r.led_current[k].value();
        const double pd = r.pd_current[k].value();
        switch (mode_) {
            case Mode::Currents:
                put(&s.t, &s.x, &s.left, k, v, i, false, logLeft);
                put(&s.right_t, &s.right_x, &s.right, k, v, pd, false, logRight);
                break;
            case Mode::JVL: {
                const Photometry::Point p = Photometry::point(v, i, pd, area, calibration);
                if (p.j) put(&s.t, &s.x, &s.left, k, p.v, *p.j, false, logLeft);
                if (p.l) put(&s.right_t, &s.right_x, &s.right, k, p.v, *p.l, false, logRight);
                break;
            }
            case Mode::Efficiency:
            case Mode::EfficiencyL: {
                const Photometry::Point p = Photometry::point(v, i, pd, area, calibration);
                // Where the pixel shines only: below turn-on the efficiencies are noise over
                // a near-zero current, and would set the scale.
                if (!p.j || !p.l || *p.l < 1.0) break;
                const double x = mode_ == Mode::Efficiency ? *p.j : *p.l;
                if (p.ce) put(&s.t, &s.x, &s.left, k, x, *p.ce, logLeft, false);
                if (p.pe) put(&s.right_t, &s.right_x, &s.right, k, x, *p.pe, logLeft, false);
                break;
            }
        }
    }
    led->setData(s.t, s.x, s.left, true);
    pd->setData(s.right_t, s.right_x, s.right, true);
}

QStringList IVLPlot::quantityTitles() const {
    const ModeRow& row = kModes[int(mode_)];
    QStringList out;
    for (const AxisQuantity& q : {row.x, row.left, row.right})
        out << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(q.label), QString::fromUtf8(q.unit));
    return out;
}
