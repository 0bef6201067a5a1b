#pragma once

#include <qcustomplot.h>

#include <QSharedPointer>

// Tick labels scaled by a power of 1000, so that an axis can show "1.5" with the unit "mA"
// instead of "0.0015" with "A".
//
// With its axis known, the ticker also keeps the labels apart: of the round steps, it takes the
// finest whose labels, measured in the axis' tick font, leave at least `label_gap_em` of the
// font's "0" width (one line's gap on a vertical axis) between neighbours at the axis' present
// length, so that labels never run together on a narrow plot or a small figure.
class SiAxisTicker : public QCPAxisTicker {
  public:
    double scale = 1.0;
    QCPAxis* axis = nullptr;
    static constexpr double label_gap_em = 1.0;

    // Whether the labels of `step` (in the axis' coordinates) over `range` keep apart.
    bool labelsApart(const QCPRange& range, double step);

  protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
    // A round step in the unit the labels show (a minute axis steps by 5 or 10 min, not by
    // 0.1 h).
    double getTickStep(const QCPRange& range) override;
};

// A plot with a second y axis on the right. Curves against the left axis use (xAxis, yAxis),
// curves against the right axis (xAxis, right_axis); both share the x axis, while each y axis
// keeps its own range. Each axis shows "label (prefix unit)" with the SI prefix chosen for its
// visible range.
class DoubleYPlot : public QCustomPlot {
    Q_OBJECT
  public:
    explicit DoubleYPlot(const QString& x_label = QString(), const QString& x_unit = QString(),
                         const QString& y_label = QString(), const QString& y_unit = QString(),
                         const QString& y2_label = QString(), const QString& y2_unit = QString(),
                         QWidget* parent = nullptr);

    // The main view, against the bottom and left axes.
    QCPAxisRect* getViewBox() const { return axisRect(); }
    // The second view's axis, on the right.
    QCPAxis* right_axis = nullptr;

    // The legend as the plots show it: framed, on a light fill, top-left inside the view and
    // 5 px in from its corner; hidden until the caller shows it (an empty legend would still
    // draw its frame).
    void setUpLegend();
    // Dragging and wheel zoom move the x axis and both y axes together.
    void dragAndZoomAllAxes();
    // Puts the plot into `box`, filling it, with `controls` stacked in the top-right corner of
    // the view (the axis rectangle), `controls_inset` px in from its edges, whatever room the
    // tick labels take.
    void placeWithControls(QWidget* box, const QList<QWidget*>& controls);
    static constexpr int controls_inset = 5;

    // Gives `axis` another quantity: its label and unit, and a linear axis with SI-prefixed
    // ticks or a logarithmic one with powers of ten (label and unit shown as they are).
    // An unprefixed axis keeps `unit` whatever the range (a quantity with a customary unit,
    // such as mA/cm²).
    void setAxisQuantity(QCPAxis* axis, const QString& label, const QString& unit,
                         bool logarithmic = false, bool prefixed = true);

    // An axis whose coordinates are hours, labelled in the unit that reads best for its range:
    // "label (s)", "(min)", "(h)" or "(days)".
    void setTimeAxis(QCPAxis* axis, const QString& label);
    struct TimeUnit {
        QString name;  // "s", "min", "h", "days"
        double hours;  // one unit in hours
    };
    // The unit a time axis in hours shows for the range `lower`..`upper`.
    static TimeUnit timeUnit(double lower, double upper);

    // The label shown on `axis` for the range `lower`..`upper`, and the scale of its ticks.
    static QPair<QString, double> siLabel(const QString& label, const QString& unit, double lower,
                                          double upper);
    // The SI prefix that gives the larger of `lower` and `upper` one to three digits before the
    // point, and its scale.
    static QPair<QString, double> siPrefix(double lower, double upper);

  protected:
    // A resize lays the plot out at once but draws its layers when it is next painted:
    // QCustomPlot draws them at every resize, and a window being shown and laid out resizes its
    // plots several times before its first paint (a hidden tab's plot once more when shown).
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void setUpAxis(QCPAxis* axis, const QString& label, const QString& unit);
    void labelAxis(QCPAxis* axis, const QString& label, const QString& unit);
    void placeControls();

    QHash<QCPAxis*, QMetaObject::Connection> relabel_;  // each axis's label follower
    QWidget* controls_ = nullptr;
    bool replot_on_paint_ = false;  // resized since the layers were last drawn
};
