/*
 * Scales tick labels by SI prefixes and builds the plot with two y axes. Each axis carries an
 * SiAxisTicker. A lambda on the axis' rangeChanged sets the ticker's scale and the axis label from
 * siPrefix or timeUnit. relabel_ keeps that connection so that setTimeAxis and setAxisQuantity can
 * cut it before fitting their own. The ticker prints each tick divided by its scale and, knowing
 * its axis, coarsens its step until labelsApart finds the labels clear of one another. A resize
 * lays the plot out at once and leaves the drawing to the next paint through replot_on_paint_,
 * which any replot clears.
 */
#include "widgets/DoubleYPlot.h"

#include "widgets/PlotDefaults.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <cmath>

QString SiAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                   int precision) {
    // Ticks stay in axis coordinates and only the printed number is divided: tick 0.0015 with
    // scale 0.001 prints as 1.5.
    return QCPAxisTicker::getTickLabel(tick / scale, locale, formatChar, precision);
}

// Works in the unit the labels show and converts back. base is QCPAxisTicker's step for the range
// in that unit. While the labels of the present step crowd each other, a step for one tick fewer
// is tried, never finer than base.
double SiAxisTicker::getTickStep(const QCPRange& range) {
    const double unit = scale > 0.0 ? scale : 1.0;
    const double shown = range.size() / unit;  // the range in the unit the labels show
    const double base =
        QCPAxisTicker::getTickStep(QCPRange(range.lower / unit, range.upper / unit));
    // A range that is empty, reversed or not finite, or a base step that is not positive and
    // finite, returns the base step unchecked.
    if (!std::isfinite(shown) || !(shown > 0.0) || !std::isfinite(base) || !(base > 0.0))
        return base * unit;
    // Fewer ticks until the labels keep apart; at two, what there is.
    double step = base;
    // The check comes before each change, so base is tried first. With tickCount() 5 and a shown
    // range of 10, the later tries are cleanMantissa of 10/4, 10/3, 10/2 and 10/1, for five down
    // to two ticks. The two-tick step is returned without a check. The tiny addend keeps each
    // quotient just under the exact fraction.
    for (int count = tickCount(); count > 1 && !labelsApart(range, step * unit); --count)
        step = std::max(base, cleanMantissa(shown / (count - 1 + 1e-10)));
    return step * unit;
}

// A label is centred on its tick, so neighbours keep apart when the pitch is at least half their
// two extents plus the gap. At a pitch of 30 px, labels 20 and 24 px wide with a 7 px gap need 22
// + 7 = 29 px, so they pass.
bool SiAxisTicker::labelsApart(const QCPRange& range, double step) {
    if (!axis || !axis->axisRect() || !(step > 0.0) || !std::isfinite(step)) return true;
    const bool across = axis->orientation() == Qt::Horizontal;
    const double length = across ? axis->axisRect()->width() : axis->axisRect()->height();
    // A view shorter than 10 px, or a range of no size, also passes unmeasured.
    if (length < 10.0 || !(range.size() > 0.0)) return true;
    // These are the indices of the first and last multiples of step within the range: 0.3..2.1
    // with step 0.5 gives 1 and 4, which are the ticks 0.5, 1, 1.5 and 2.
    const double first = std::ceil(range.lower / step);
    const double last = std::floor(range.upper / step);
    // More than 201 ticks fails at once, before any label is measured.
    if (!std::isfinite(first) || !std::isfinite(last) || last - first > 200) return false;
    const QFontMetricsF metrics(axis->tickLabelFont(), axis->parentPlot());
    const QChar format =
        axis->numberFormat().isEmpty() ? QLatin1Char('g') : axis->numberFormat().at(0);
    // On a horizontal axis the gap is label_gap_em widths of "0"; on a vertical one, whose labels
    // stack, it is half a line height.
    const double gap = across ? label_gap_em * metrics.horizontalAdvance(QLatin1Char('0'))
                              : metrics.height() * 0.5;
    const double pitch = step / range.size() * length;  // px between neighbouring ticks
    double previous = -1.0;
    const int count = int(last - first) + 1;
    for (int i = 0; i < count; ++i) {
        // The text is printed through getTickLabel, so it carries the scale, number format and
        // precision it will be drawn with.
        const QString text = getTickLabel((first + i) * step, axis->parentPlot()->locale(), format,
                                          axis->numberPrecision());
        const double extent = across ? metrics.horizontalAdvance(text) : metrics.height();
        if (previous >= 0.0 && pitch < (previous + extent) / 2 + gap) return false;
        previous = extent;
    }
    return true;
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
    // afterLayout follows each layout pass, so the controls move with the axis rectangle; the call
    // below places them for the layout already done.
    connect(this, &QCustomPlot::afterLayout, this, &DoubleYPlot::placeControls);
    placeControls();
}

void DoubleYPlot::resizeEvent(QResizeEvent*) {
    setViewport(rect());
    updateLayout();  // axes and controls where they belong for whoever asks before the paint
    // The flag hands the drawing to paintEvent, so several resizes before one paint cost a single
    // replot.
    replot_on_paint_ = true;
    update();
}

void DoubleYPlot::paintEvent(QPaintEvent* event) {
    if (replot_on_paint_) {
        replot_on_paint_ = false;
        // A queued refresh draws the layers now and leaves the widget's repaint to the event loop
        // instead of nesting one inside this paint.
        replot(rpQueuedRefresh);
    }
    QCustomPlot::paintEvent(event);
}

void DoubleYPlot::placeControls() {
    controls_->resize(controls_->sizeHint());
    const QRect view = axisRect()->rect();
    // QRect::right() is the last pixel inside, hence the + 1. A view from x 60 that is 400 px wide
    // ends at 459, so 30 px controls go to x 425, leaving pixels 455 to 459 free.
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
    // Label "Current" with unit "A" over 0..0.02 gives "Current (mA)" with scale 0.001; an empty
    // label leaves "(mA)".
    const QString text = label.isEmpty() ? QStringLiteral("(%1)").arg(shown)
                                         : QStringLiteral("%1 (%2)").arg(label, shown);
    return {text, scale};
}

DoubleYPlot::DoubleYPlot(const QString& x_label, const QString& x_unit, const QString& y_label,
                         const QString& y_unit, const QString& y2_label, const QString& y2_unit,
                         QWidget* parent)
    : QCustomPlot(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    // Any replot after a resize (a queued one among them) draws at the new size.
    connect(this, &QCustomPlot::afterReplot, this, [this] { replot_on_paint_ = false; });
    right_axis = yAxis2;

    setUpAxis(xAxis, x_label, x_unit);
    setUpAxis(yAxis, y_label, y_unit);
    setUpAxis(yAxis2, y2_label, y2_unit);

    // Grid lines use the foreground colour at 30 % opacity on the x and left axes only; the right
    // axis draws none, so its ticks add no second grid.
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
    ticker->axis = axis;
    axis->setTicker(ticker);
    // The lambda holds a shared pointer to the ticker, keeping it alive as long as the connection.
    // Each new range sets the scale and the label together, so the ticks and the shown prefix
    // agree.
    auto relabel = [axis, ticker, label, unit](const QCPRange& range) {
        const auto [text, scale] = siLabel(label, unit, range.lower, range.upper);
        ticker->scale = scale;
        axis->setLabel(text);
    };
    relabel(axis->range());
    // Callers that give an axis another quantity disconnect the old follower first, as both
    // setters below do.
    relabel_[axis] =
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, relabel);
}

DoubleYPlot::TimeUnit DoubleYPlot::timeUnit(double lower, double upper) {
    // The thresholds apply to the larger magnitude in hours: under 2 minutes shows seconds, under
    // 2 h minutes, under 72 h hours, and days above that. A range of 0..1.5 h reads in min with
    // scale 1/60, so a tick at 0.5 prints 30. The negated first test also sends a NaN bound to
    // seconds.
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
    ticker->axis = axis;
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
    // A fixed unit gets a linear axis, a ticker at scale 1 and a label that no range change
    // rewrites.
    if (!logarithmic && !prefixed) {
        axis->setScaleType(QCPAxis::stLinear);
        auto ticker = QSharedPointer<SiAxisTicker>::create();
        ticker->axis = axis;
        axis->setTicker(ticker);
        axis->setNumberFormat(QStringLiteral("gb"));
        axis->setNumberPrecision(6);
        axis->setLabel(unit.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, unit));
        return;
    }
    if (logarithmic) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        // A log ticker with "eb" at precision 0 prints each tick as a bare power of ten; the
        // label, set once, carries no prefix.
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
