/*
 * Runs one background read of chosen data files at a time. open hands the paths to
 * ReferenceLoader::load on a QtConcurrent thread, with a shared Progress object that a timer polls
 * every 100 ms to emit busy_signal. When the future completes, finished gives IV files to the
 * characterisation presenter and lifetime files to the lifetime presenter. It then routes warnings
 * and errors to the matching tab and brings the first file's tab forward. updateActions disables
 * opening while loading and enables Clear References only while either tab holds a reference.
 */
#include "presenters/OpenDataPresenter.h"

#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/MenuBarView.h"
#include "views/dialogs/OpenDataDialog.h"
#include "views/panels/SaveDataSettings.h"
#include "widgets/LineEdits.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

namespace {
constexpr int kProgressMs = 100;
constexpr int kIVLTab = 0;
constexpr int kLifetimeTab = 1;
}  // namespace

OpenDataPresenter::OpenDataPresenter(MainView* main_view, MenuBarView* menu_bar, IVLPresenter* ivl,
                                     LifePresenter* life, QObject* parent)
    : QObject(parent), main_view_(main_view), menu_bar_(menu_bar), ivl_(ivl), life_(life) {
    connect(menu_bar_->open_data_action, &QAction::triggered, this,
            &OpenDataPresenter::openFromDialog);
    connect(menu_bar_->clear_references_action, &QAction::triggered, this,
            &OpenDataPresenter::clearReferences);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &OpenDataPresenter::finished);
    progress_timer_.setInterval(kProgressMs);
    connect(&progress_timer_, &QTimer::timeout, this, &OpenDataPresenter::showProgress);
    updateActions();
}

OpenDataPresenter::~OpenDataPresenter() {
    // The loader thread holds its own reference to the Progress, so setting cancel is how it is
    // asked to stop. The busy cursor pushed in open is popped here because finished cannot run
    // once this object is gone.
    if (progress_) progress_->cancel.store(true);
    if (watcher_.isRunning()) QApplication::restoreOverrideCursor();
}

void OpenDataPresenter::openFromDialog() {
    if (loading()) return;  // the action is disabled meanwhile
    QString start;
    if (main_view_) {
        // The dialog starts in the save folder of the tab in front; any tab other than Lifetime
        // uses the characterisation tab's folder.
        const SaveDataSettings* save = main_view_->currentIndex() == kLifetimeTab
                                           ? main_view_->lifetime_view->life_save
                                           : main_view_->ivl_view->ivl_save;
        start = save->direct_line->text();
    }
    const QStringList paths = OpenDataDialog::filesFromDialog(main_view_, start);
    if (!paths.isEmpty()) open(paths);
}

bool OpenDataPresenter::open(const QStringList& paths) {
    if (loading()) {
        printError(ReferenceLoader::Tab::Front,
                   QStringLiteral("Still opening data files: open more once they are shown."));
        return false;
    }
    if (paths.isEmpty()) return false;
    // A fresh Progress for each open. The lambda captures its own shared_ptr copy, so the object
    // outlives progress_.reset() in finished and the destruction of this presenter.
    progress_ = std::make_shared<ReferenceLoader::Progress>();
    progress_->total = ReferenceLoader::totalBytes(paths);
    // One path "a/b.txt" gives "Opening b.txt"; three paths give "Opening 3 files".
    busy_text_ = paths.size() == 1
                     ? QStringLiteral("Opening %1").arg(QFileInfo(paths.first()).fileName())
                     : QStringLiteral("Opening %1 files").arg(paths.size());
    QApplication::setOverrideCursor(Qt::BusyCursor);
    watcher_.setFuture(QtConcurrent::run([paths, progress = progress_] {
        return std::make_shared<ReferenceLoader::Outcome>(
            ReferenceLoader::load(paths, progress.get()));
    }));
    // Runs after setFuture, so loading() is already true and the open action gets disabled.
    updateActions();
    progress_timer_.start();
    // Emits once straight away so the busy indicator appears before the first 100 ms tick.
    showProgress();
    return true;
}

void OpenDataPresenter::showProgress() {
    const double fraction = progress_ ? progress_->fraction() : 0.0;
    // With fraction 0.42 this reads "Opening 3 files… 42 %"; int() truncates, so 0.999 shows 99.
    emit busy_signal(true, fraction,
                     QStringLiteral("%1\u2026 %2 %").arg(busy_text_).arg(int(fraction * 100)));
}

void OpenDataPresenter::finished() {
    progress_timer_.stop();
    QApplication::restoreOverrideCursor();
    // The Outcome comes back as a shared_ptr, so taking it here does not copy the loaded series.
    const std::shared_ptr<ReferenceLoader::Outcome> out = watcher_.result();
    progress_.reset();
    emit busy_signal(false, 1.0, QString());
    using ReferenceLoader::Tab;

    for (const ReferenceLoader::IVFile& file : out->iv) {
        const QString name = QDir::toNativeSeparators(file.path);
        // ivl_ is a QPointer, so a presenter that was deleted or never given reads as null. Its
        // files are then refused one by one while the others still load.
        if (!ivl_) {
            printError(Tab::Front, QStringLiteral("%1: this window has no Characterisation tab "
                                                  "to show it")
                                       .arg(name));
            continue;
        }
        ivl_->addReferenceFile(file.path, file.pixels);
        printMessage(Tab::Characterisation,
                     QStringLiteral("Opened %1 as a reference (%2 pixel%3)")
                         .arg(name)
                         .arg(file.pixels.size())
                         .arg(file.pixels.size() == 1 ? QString() : QStringLiteral("s")));
    }
    for (const ReferenceLoader::LifetimeFile& file : out->lifetime) {
        const QString name = QDir::toNativeSeparators(file.path);
        if (!life_) {
            printError(Tab::Front,
                       QStringLiteral("%1: this window has no Lifetime tab to show it").arg(name));
            continue;
        }
        life_->addReference(file.path, file.pixel, file.series, file.figures);
        printMessage(Tab::Lifetime, QStringLiteral("Opened %1 as a reference (%2 passes)")
                                        .arg(name)
                                        .arg(file.series->size()));
    }
    for (const ReferenceLoader::Message& m : out->warnings) printMessage(m.tab, m.text);
    for (const ReferenceLoader::Message& m : out->errors) printError(m.tab, m.text);
    // Tab::Front leaves the current tab as it is; otherwise Characterisation selects index 0 and
    // Lifetime index 1.
    if (main_view_ && out->first != Tab::Front)
        main_view_->setCurrentIndex(out->first == Tab::Characterisation ? kIVLTab : kLifetimeTab);
    updateActions();
    emit opened_signal();
}

void OpenDataPresenter::clearReferences() {
    if (ivl_) ivl_->clearReferences();
    if (life_) life_->clearReferences();
    updateActions();
}

void OpenDataPresenter::updateActions() {
    menu_bar_->open_data_action->setEnabled(!loading());
    const bool any = (ivl_ && ivl_->hasReferences()) || (life_ && life_->hasReferences());
    menu_bar_->clear_references_action->setEnabled(any);
}

void OpenDataPresenter::printError(ReferenceLoader::Tab tab, const QString& text) {
    if (!main_view_) return;
    // Front messages follow the tab in front, so a refused file of unknown kind is reported where
    // the user is looking.
    const bool lifetime =
        tab == ReferenceLoader::Tab::Lifetime ||
        (tab == ReferenceLoader::Tab::Front && main_view_->currentIndex() == kLifetimeTab);
    if (lifetime)
        main_view_->lifetime_view->printError(text);
    else
        main_view_->ivl_view->printError(text);
}

void OpenDataPresenter::printMessage(ReferenceLoader::Tab tab, const QString& text) {
    if (!main_view_) return;
    const bool lifetime =
        tab == ReferenceLoader::Tab::Lifetime ||
        (tab == ReferenceLoader::Tab::Front && main_view_->currentIndex() == kLifetimeTab);
    if (lifetime)
        main_view_->lifetime_view->printMessage(text);
    else
        main_view_->ivl_view->printMessage(text);
}
