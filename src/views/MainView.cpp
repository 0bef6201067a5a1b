#include "views/MainView.h"

#include "util/Defaults.h"
#include "util/UpdateMessages.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "widgets/MessageText.h"
#include "widgets/PlotDefaults.h"

#include <QStackedWidget>

namespace {
QString titleText(const QString& title, bool unsaved) {
    return QLatin1Char('&') + title + (unsaved ? QStringLiteral("*") : QString());
}
}  // namespace

MainView::MainView(QWidget* parent) : QTabWidget(parent) {
    // Every plot made from here on takes these colours, so they must be set before the views.
    PlotDefaults::setBackground(Qt::white);
    PlotDefaults::setForeground(Qt::black);

    // Made in the page stack that addTab() puts them in: a widget given a new parent is styled
    // anew with everything below it, which for a whole tab is a good part of its build.
    auto* pages = findChild<QStackedWidget*>(QStringLiteral("qt_tabwidget_stackedwidget"));
    ivl_view = new IVLView(pages);
    ivl_view->setObjectName(QStringLiteral("ivl_view"));
    lifetime_view = new LifetimeView(pages);
    lifetime_view->setObjectName(QStringLiteral("lifetime_view"));

    addTab(ivl_view, titleText(ivl_title, false));
    addTab(lifetime_view, titleText(lifetime_title, false));
}

QStringList MainView::getTabTitles() const {
    return {tabText(0), tabText(1)};
}

void MainView::setIVLUnsaved() {
    setTabText(0, titleText(ivl_title, true));
}
void MainView::setIVLSaved() {
    setTabText(0, titleText(ivl_title, false));
}
void MainView::setLifetimeUnsaved() {
    setTabText(1, titleText(lifetime_title, true));
}
void MainView::setLifetimeSaved() {
    setTabText(1, titleText(lifetime_title, false));
}

void MainView::updateAvailable(const QString& version) {
    const QString link = UpdateMessages::updateAvailableLink(version, Defaults::DOWNLOAD_PAGE);
    ivl_view->ivl_message->addHtml(link);
    lifetime_view->life_message->addHtml(link);
}

void MainView::noUpdateAvailable() {
    printMessage(UpdateMessages::upToDate());
}

void MainView::updateError() {
    printMessage(UpdateMessages::checkFailed());
}

// The tab views own their message areas.
void MainView::printMessage(const QString& text) {
    ivl_view->printMessage(text);
    lifetime_view->printMessage(text);
}
