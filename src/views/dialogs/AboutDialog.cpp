#include "views/dialogs/AboutDialog.h"

#include "util/Defaults.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>

namespace {
QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}
}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("About"));
    setWindowIcon(QIcon(QStringLiteral(":/kestrine-icon")));

    svg_logo = new QSvgWidget(QStringLiteral(":/kestrine-logo-blue-svg"), this);
    // Keeps the logo undistorted when the grid gives its cell a shape other than the image's own.
    svg_logo->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);

    title_text = new QLabel(
        QStringLiteral("%1 v%2").arg(QCoreApplication::applicationName(), Defaults::version()),
        this);
    QFont titleFont = title_text->font();
    titleFont.setWeight(QFont::DemiBold);
    title_text->setFont(titleFont);
    title_text->setStyleSheet(QStringLiteral("font-size: 18pt;"));

    about_text = wrappedLabel(tr("Application for perform current-voltage characterisation and "
                                 "lifetime measurements of LEDs."),
                              this);
    attribution_text =
        wrappedLabel(tr("This software was made with C++ and the Qt 5 toolkit, using the "
                        "QCustomPlot and Boost libraries and icons from the Material Design "
                        "Icons and Phosphor Icons sets; see the software license for copyright "
                        "information."),
                     this);
    copyright_text = wrappedLabel(tr("Copyright \u00a9 2026 Kestrine"), this);

    license_button = new QPushButton(tr("License"), this);
    close_button = new QPushButton(tr("Close"), this);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(license_button);
    buttons->addWidget(close_button);

    auto* layout = new QGridLayout(this);
    // The logo spans rows 0 to 3, so it stands beside all four text rows; the button row 4 sits
    // under the text column only.
    layout->addWidget(svg_logo, 0, 0, 4, 1);
    layout->addWidget(title_text, 0, 1);
    layout->addWidget(about_text, 1, 1);
    layout->addWidget(attribution_text, 2, 1);
    layout->addWidget(copyright_text, 3, 1);
    layout->addLayout(buttons, 4, 1, Qt::AlignRight);
    // Only the text column takes extra width. The 300 and 400 pixel minimums keep the logo large
    // and stop the text from wrapping into a narrow strip.
    layout->setColumnStretch(1, 1);
    layout->setColumnMinimumWidth(0, 300);
    layout->setColumnMinimumWidth(1, 400);
}
