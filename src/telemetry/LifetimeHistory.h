#pragma once

#include <QByteArray>
#include <QVector>

#include <vector>

// One pixel's lifetime curve (elapsed seconds, L/L0, voltage) kept for a page that opens in the
// middle of a run: the broker keeps no history, so the station hands it a bounded copy. Up to
// `max_points` passes are kept as they came; after that the passes are grouped in buckets of
// 2, 4, 8 ... consecutive passes, and each bucket keeps its lowest and its highest L/L0, so a
// step or a one-pass spike stays visible however long the run. Memory and the message stay
// bounded (at most `max_points` points) whatever the number of passes.
class LifetimeHistory {
  public:
    static constexpr int kMaxPoints = 2000;

    struct Point {
        double t_s = 0.0;
        double ratio = 0.0;
        double v = 0.0;
    };

    explicit LifetimeHistory(int max_points = kMaxPoints);

    // Every pass is counted; one whose time or ratio is not a finite number is kept as no point.
    void add(const Point& point);
    qint64 passes() const { return passes_; }
    // The kept points in time order.
    QVector<Point> points() const;
    // {"pixel":P,"started":S,"passes":N,"pd0":I0,"t_s":[...],"ratio":[...],"v":[...]}: columns
    // keep the message small (2,000 points are about 55 KB). `pd0` (the first pass's photodiode
    // current) lets a reader turn later passes into L/L0 too; `started` (the run's, as in its
    // status) tells a reader a retained history of an earlier run from this one's.
    QByteArray toJson(int pixel, double pd0, const QString& started = QString()) const;

  private:
    struct Bucket {
        Point low;   // the lowest L/L0 of the bucket's passes
        Point high;  // the highest
        qint64 count = 0;
    };
    void mergePairs();

    int max_points_;
    qint64 width_ = 1;  // passes per full bucket
    qint64 passes_ = 0;
    std::vector<Bucket> buckets_;
};
