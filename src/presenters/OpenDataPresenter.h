#pragma once

#include "presenters/ReferenceLoader.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class IVLPresenter;
class LifePresenter;
class MainView;
class MenuBarView;

// "File → Open Data…" and "File → Clear References". The chosen files are read on a thread of
// Qt's global pool (never the measurement pool, whose activity tells the main window that a
// run is on), so the window stays responsive while a run of weeks is read; meanwhile
// "Open Data…" is disabled and a second open is refused. Each file is shown whole or not at
// all: an "IV Data" file on the Characterisation tab, lifetime pixel files on the Lifetime tab,
// the first one's tab brought to the front; a refused file is named with its line in the
// message area of its tab (of the tab in front when its kind is unknown). Opening touches no
// settings, no result and no unsaved mark, and may happen during a run.
class OpenDataPresenter : public QObject {
    Q_OBJECT
  public:
    // Either tab presenter may be null (a window built with other presenters): its files are
    // then refused.
    OpenDataPresenter(MainView* main_view, MenuBarView* menu_bar, IVLPresenter* ivl,
                      LifePresenter* life, QObject* parent = nullptr);
    // A read still going on is told to stop; its thread ends on its own.
    ~OpenDataPresenter() override;

    bool loading() const { return watcher_.isRunning(); }

  public slots:
    void openFromDialog();
    // Starts reading `paths`; false (and a message) while an earlier open is still reading.
    bool open(const QStringList& paths);
    void clearReferences();

  signals:
    // While files are read: busy, the share read so far (0 … 1) and what is being read.
    void busy_signal(bool busy, double fraction, const QString& text);
    // The files of an open were handed to the tabs (or refused).
    void opened_signal();

  private:
    void finished();
    void showProgress();
    void updateActions();
    void printError(ReferenceLoader::Tab tab, const QString& text);
    void printMessage(ReferenceLoader::Tab tab, const QString& text);

    QPointer<MainView> main_view_;
    MenuBarView* menu_bar_;
    QPointer<IVLPresenter> ivl_;
    QPointer<LifePresenter> life_;
    QFutureWatcher<std::shared_ptr<ReferenceLoader::Outcome>> watcher_;
    std::shared_ptr<ReferenceLoader::Progress> progress_;
    QString busy_text_;
    QTimer progress_timer_;
};
