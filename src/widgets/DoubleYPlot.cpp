#include "widgets/DoubleYPlot.h"

#include "widgets/PlotDefaults.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <cmath>

QString SiAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                   int precision) {
    return QCPAxisTicker::getTickLabel(tick / scale, locale, formatChar, precision);
}

double SiAxisTicker::getTickStep(const QCPRange& range) {
    if (!(scale > 0.0) || scale == 1.0) return QCPAxisTicker::getTickStep(range);
    return QCPAxisTicker::getTickStep(QCPRange(range.lower / scale, range.upper / scale)) * scale;
}

void DoubleYPlot::setUpLegend() {
    legend->setBorderPen(QPen(QColor(83, 86, 90)));
    legend->setBrush(QColor(235, 237, 245));
    QCPLayoutInset* inset = axisRect()->insetLayout();
    inset->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    inset->setMargins(QMargins(5, 5, 5, 5));
    legend->setVisible(false);
}

void DoubleYPlot::dragAndZoomAllAxes() {
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    const QList<QCPAxis*> horizontal{xAxis};
    const QList<QCPAxis*> vertical{yAxis, right_axis};
    axisRect()->setRangeDragAxes(horizontal, vertical);
    axisRect()->setRangeZoomAxes(horizontal, vertical);
}

void DoubleYPlot::placeWithControls(QWidget* box, const QList<QWidget*>& controls) {
    auto* grid = new QGridLayout(box);
    grid->addWidget(this, 0, 0);
    // A child of the plot rather than a layout over the box: its place follows the axis
    // rectangle, whose right edge moves with the width of the right axis' tick labels.
    controls_ = new QWidget(this);
    auto* stack = new QVBoxLayout(controls_);
    stack->setContentsMargins(0, 0, 0, 0);
    for (QWidget* control : controls) stack->addWidget(control);
    controls_->show();
    connect(this, &QCustomPlot::afterLayout, this, &DoubleYPlot::placeControls);
    placeControls();
}

void DoubleYPlot::placeControls() {
    controls_->resize(controls_->sizeHint());
    const QRect view = axisRect()->rect();
    controls_->move(view.right() - controls_inset - controls_->width() + 1,
                    view.top() + controls_inset);
}

QPair<QString, double> DoubleYPlot::siPrefix(double lower, double upper) {
    static const QStringList prefixes = {
        QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("a"),    QStringLiteral("f"),
        QStringLiteral("p"), QStringLiteral("n"), QString(QChar(0x03BC)), QStringLiteral("m"),
        QString(),           QStringLiteral("k"), QStringLiteral("M"),    QStringLiteral("G"),
        QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("E"),    QStringLiteral("Z"),
        QStringLiteral("Y")};
    const double magnitude = std::max(std::abs(lower), std::abs(upper));
    int power = 0;  // of 1000
    if (magnitude > 0 && std::isfinite(magnitude))
        power = std::clamp(static_cast<int>(std::floor(std::log10(magnitude) / 3.0)), -8, 8);
    return {prefixes[power + 8], std::pow(1000.0, power)};
}

QPair<QString, double> DoubleYPlot::siLabel(const QString& label, const QString& unit, double lower,
                                            double upper) {
    if (unit.isEmpty()) return {label, 1.0};
    const auto [prefix, scale] = siPrefix(lower, upper);
    const QString shown = prefix + unit;
    const QString text = label.isEmpty() ? QStringLiteral("(%1)").arg(shown)
                                         : QStringLiteral("%1 (%2)").arg(label, shown);
    return {text, scale};
}

DoubleYPlot::DoubleYPlot(const QString& x_label, const QString& x_unit, const QString& y_label,
                         const QString& y_unit, const QString& y2_label, const QString& y2_unit,
                         QWidget* parent)
    : QCustomPlot(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    right_axis = yAxis2;

    setUpAxis(xAxis, x_label, x_unit);
    setUpAxis(yAxis, y_label, y_unit);
    setUpAxis(yAxis2, y2_label, y2_unit);

    QColor grid = PlotDefaults::foreground();
    grid.setAlphaF(0.3);
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->grid()->setVisible(true);
        axis->grid()->setPen(QPen(grid, 0, Qt::SolidLine));
    }
    yAxis2->grid()->setVisible(false);

    xAxis2->setVisible(true);  // a frame line on top
    xAxis2->setTickLabels(false);
    xAxis2->setTicks(false);
    yAxis2->setVisible(true);
    yAxis2->setTickLabels(true);

    PlotDefaults::apply(this);
}

void DoubleYPlot::setUpAxis(QCPAxis* axis, const QString& label, const QString& unit) {
    QFont labelFont = font();
    labelFont.setPointSize(14);
    axis->setLabelFont(labelFont);
    QFont tickFont = font();
    tickFont.setPointSize(12);
    axis->setTickLabelFont(tickFont);
    axis->setTickLabelPadding(5);
    labelAxis(axis, label, unit);
}

void DoubleYPlot::labelAxis(QCPAxis* axis, const QString& label, const QString& unit) {
    auto ticker = QSharedPointer<SiAxisTicker>::create();
    axis->setTicker(ticker);
    auto relabel = [axis, ticker, label, unit](const QCPRange& range) {
        const auto [text, scale] = siLabel(label, unit, range.lower, range.upper);
        ticker->scale = scale;
        axis->setLabel(text);
    };
    relabel(axis->range());
    relabel_[axis] =
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, relabel);
}

DoubleYPlot::TimeUnit DoubleYPlot::timeUnit(double lower, double upper) {
    const double hours = std::max(std::abs(lower), std::abs(upper));
    if (!(hours >= 2.0 / 60.0)) return {QStringLiteral("s"), 1.0 / 3600.0};
    if (hours < 2.0) return {QStringLiteral("min"), 1.0 / 60.0};
    if (hours < 72.0) return {QStringLiteral("h"), 1.0};
    return {QStringLiteral("days"), 24.0};
}

void DoubleYPlot::setTimeAxis(QCPAxis* axis, const QString& label) {
    disconnect(relabel_.take(axis));
    axis->setScaleType(QCPAxis::stLinear);
    axis->setNumberFormat(QStringLiteral("gb"));
    axis->setNumberPrecision(6);
    auto ticker = QSharedPointer<SiAxisTicker>::create();
    axis->setTicker(ticker);
    auto relabel = [axis, ticker, label](const QCPRange& range) {
        const TimeUnit unit = timeUnit(range.lower, range.upper);
        ticker->scale = unit.hours;
        axis->setLabel(QStringLiteral("%1 (%2)").arg(label, unit.name));
    };
    relabel(axis->range());
    relabel_[axis] =
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, relabel);
}

void DoubleYPlot::setAxisQuantity(QCPAxis* axis, const QString& label, const QString& unit,
                                  bool logarithmic, bool prefixed) {
    disconnect(relabel_.take(axis));
    if (!logarithmic && !prefixed) {
        axis->setScaleType(QCPAxis::stLinear);
        axis->setTicker(QSharedPointer<SiAxisTicker>::create());
        axis->setNumberFormat(QStringLiteral("gb"));
        axis->setNumberPrecision(6);
        axis->setLabel(unit.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, unit));
        return;
    }
    if (logarithmic) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        axis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        axis->setNumberFormat(QStringLiteral("eb"));
        axis->setNumberPrecision(0);
        axis->setLabel(unit.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, unit));
    } else {
        axis->setScaleType(QCPAxis::stLinear);
        axis->setNumberFormat(QStringLiteral("gb"));
        axis->setNumberPrecision(6);
        labelAxis(axis, label, unit);
    }
}
