/*
 * Builds the Save Image dialog and converts between it and an ImageRequest. setRequest fills the
 * controls, request() reads them back, and ask() runs both around a modal exec. Path and format
 * are kept in step both ways. A format choice rewrites the suffix through formatChanged, and a
 * typed or browsed suffix picks the format through fileEdited. Size and font count only for sized
 * output (PDF, SVG, or PNG at 300 dpi). PNG at screen scale disables them and sends font_pt 0.
 * showSize rewrites the description line after each change.
 */
#include "views/dialogs/SaveImageDialog.h"

#include "widgets/FigureLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Each combo row indexes these arrays, which follow the order of the item labels added in the
// constructor.
constexpr PlotExport::Format kFormats[] = {PlotExport::Format::Png, PlotExport::Format::Pdf,
                                           PlotExport::Format::Svg};
constexpr PlotExport::Scale kScales[] = {PlotExport::Scale::Screen1x, PlotExport::Scale::Screen2x,
                                         PlotExport::Scale::Dpi300};

// A path with the suffix of `format` in place of a known image suffix, or added.
QString withSuffix(const QString& path, PlotExport::Format format) {
    if (path.isEmpty()) return path;
    PlotExport::Format current;
    const QString wanted = PlotExport::suffix(format);
    // Example: "plot.png" asked as PDF drops its three-letter suffix and becomes "plot.pdf". A
    // path already ending as wanted comes back unchanged, and one with no recognised suffix, like
    // "plot", becomes "plot.pdf".
    if (PlotExport::formatOfSuffix(path, &current)) {
        if (current == format) return path;
        return path.left(path.size() - QFileInfo(path).suffix().size()) + wanted;
    }
    return path + QLatin1Char('.') + wanted;
}

QDoubleSpinBox* mmSpin() {
    auto* spin = new QDoubleSpinBox;
    // Up to half a metre: at 300 dpi that is 5906 pixels a side, still an image one can hold.
    spin->setRange(10.0, 500.0);
    spin->setDecimals(1);
    spin->setSuffix(QStringLiteral(" mm"));
    return spin;
}

}  // namespace

SaveImageDialog::SaveImageDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Save Image"));
    setWindowIcon(QIcon(QStringLiteral(":/kestrine-icon")));

    file_line = new QLineEdit;
    file_line->setMinimumWidth(360);
    browse_btn = new QPushButton(QStringLiteral("Browse\u2026"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_line, 1);
    fileRow->addWidget(browse_btn);

    format_box = new QComboBox;
    format_box->addItems({QStringLiteral("PNG"), QStringLiteral("PDF"), QStringLiteral("SVG")});
    scale_box = new QComboBox;
    scale_box->addItems(
        {QStringLiteral("1\u00d7"), QStringLiteral("2\u00d7"), QStringLiteral("300 dpi")});
    width_spin = mmSpin();
    height_spin = mmSpin();
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(width_spin);
    sizeRow->addWidget(new QLabel(QStringLiteral("\u00d7")));
    sizeRow->addWidget(height_spin);
    sizeRow->addStretch(1);
    size_label = new QLabel;
    font_spin = new QDoubleSpinBox;
    font_spin->setRange(PlotExport::min_font_pt, PlotExport::max_font_pt);
    font_spin->setDecimals(1);
    font_spin->setSingleStep(0.5);
    font_spin->setSuffix(QStringLiteral(" pt"));
    font_spin->setValue(FigureLayout::default_label_pt);
    font_spin->setToolTip(
        QStringLiteral("Axis labels; tick labels and the legend are one point "
                       "smaller"));
    markers_check = new QCheckBox(QStringLiteral("Include markers"));

    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("File"), fileRow);
    form->addRow(QStringLiteral("Format"), format_box);
    form->addRow(QStringLiteral("PNG Scale"), scale_box);
    form->addRow(QStringLiteral("Size"), sizeRow);
    form->addRow(QString(), size_label);
    form->addRow(QStringLiteral("Font size"), font_spin);
    form->addRow(QString(), markers_check);
    form->addRow(buttons);

    connect(format_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SaveImageDialog::formatChanged);
    connect(scale_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SaveImageDialog::formatChanged);
    connect(width_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SaveImageDialog::showSize);
    connect(height_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SaveImageDialog::showSize);
    // textEdited fires only on user edits, not on setText, so formatChanged rewriting the line
    // does not loop back into fileEdited.
    connect(file_line, &QLineEdit::textEdited, this, &SaveImageDialog::fileEdited);
    connect(browse_btn, &QPushButton::clicked, this, &SaveImageDialog::browse);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A blank file name makes Save do nothing, and the dialog stays open without a message.
        if (!file_line->text().trimmed().isEmpty()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    formatChanged();
}

void SaveImageDialog::setRequest(const ImageRequest& request, const QSizeF& screen_mm) {
    screen_mm_ = screen_mm;
    // An empty size_mm in the request means the plot's size on screen is used.
    const QSizeF mm = request.options.size_mm.isEmpty() ? screen_mm : request.options.size_mm;
    {
        // Signals are blocked so showSize and formatChanged do not run on a half-filled dialog.
        // The one formatChanged call at the end brings everything in step.
        const QSignalBlocker w(width_spin), h(height_spin);
        width_spin->setValue(mm.width());
        height_spin->setValue(mm.height());
    }
    file_line->setText(QDir::toNativeSeparators(request.path));
    {
        const QSignalBlocker f(format_box), s(scale_box);
        // Each combo row is int() of its enum value, and request() reads it back through kFormats
        // and kScales. The enum order, the item labels and those arrays must agree.
        format_box->setCurrentIndex(int(request.options.format));
        scale_box->setCurrentIndex(int(request.options.scale));
    }
    // A font size of 0 or less means none was chosen, so the default label size is shown.
    font_spin->setValue(request.options.font_pt > 0.0 ? request.options.font_pt
                                                      : FigureLayout::default_label_pt);
    markers_check->setChecked(request.options.include_markers);
    formatChanged();
}

ImageRequest SaveImageDialog::request() const {
    ImageRequest r;
    // qBound turns a row of -1 (no selection) into 0, PNG or 1×, and keeps any row inside the
    // three-entry arrays.
    r.options.format = kFormats[qBound(0, format_box->currentIndex(), 2)];
    r.options.scale = kScales[qBound(0, scale_box->currentIndex(), 2)];
    r.options.size_mm = QSizeF(width_spin->value(), height_spin->value());
    const bool sized =
        r.options.format != PlotExport::Format::Png || r.options.scale == PlotExport::Scale::Dpi300;
    // Example: PNG at 2× sends 0.0 whatever the spin box shows, while PDF, SVG and PNG at 300 dpi
    // send the spin box value.
    r.options.font_pt = sized ? font_spin->value() : 0.0;
    r.options.include_markers = markers_check->isChecked();
    // Trimmed and given the format's suffix, so "out" with SVG chosen comes back as "out.svg".
    r.path = withSuffix(QDir::fromNativeSeparators(file_line->text().trimmed()), r.options.format);
    return r;
}

void SaveImageDialog::formatChanged() {
    const ImageRequest r = request();
    const bool png = r.options.format == PlotExport::Format::Png;
    scale_box->setEnabled(png);
    const bool sized = !png || r.options.scale == PlotExport::Scale::Dpi300;
    width_spin->setEnabled(sized);
    height_spin->setEnabled(sized);
    font_spin->setEnabled(sized);
    // Example: "plot.png" with SVG chosen becomes "plot.svg" in native separators; an empty line
    // stays empty.
    if (!file_line->text().isEmpty()) file_line->setText(QDir::toNativeSeparators(r.path));
    showSize();
}

void SaveImageDialog::fileEdited(const QString& text) {
    PlotExport::Format format;
    if (!PlotExport::formatOfSuffix(text, &format)) return;
    // Blocking the combo keeps formatChanged from rewriting the line while the user is still
    // typing in it.
    const QSignalBlocker block(format_box);
    format_box->setCurrentIndex(int(format));
    const bool png = format == PlotExport::Format::Png;
    scale_box->setEnabled(png);
    // Row 2 is 300 dpi in kScales. This is formatChanged's rule, taken from the new format
    // directly rather than through request().
    width_spin->setEnabled(!png || scale_box->currentIndex() == 2);
    height_spin->setEnabled(width_spin->isEnabled());
    font_spin->setEnabled(width_spin->isEnabled());
    showSize();
}

void SaveImageDialog::showSize() {
    const ImageRequest r = request();
    QString text;
    if (r.options.format != PlotExport::Format::Png) {
        text = QStringLiteral("Vector figure, %1 \u00d7 %2 mm")
                   .arg(r.options.size_mm.width(), 0, 'f', 1)
                   .arg(r.options.size_mm.height(), 0, 'f', 1);
    } else if (r.options.scale == PlotExport::Scale::Dpi300) {
        // 300 dots per 25.4 mm inch: 100 mm gives 100 / 25.4 × 300 = 1181.1, rounded to 1181
        // pixels.
        const QSize px(qRound(r.options.size_mm.width() / 25.4 * 300),
                       qRound(r.options.size_mm.height() / 25.4 * 300));
        text = QStringLiteral("%1 \u00d7 %2 pixels").arg(px.width()).arg(px.height());
    } else {
        text = QStringLiteral("The plot as on screen, %1")
                   .arg(r.options.scale == PlotExport::Scale::Screen2x
                            ? QStringLiteral("twice the pixels")
                            : QStringLiteral("pixel for pixel"));
    }
    size_label->setText(text);
}

void SaveImageDialog::browse() {
    const QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Image"), QDir::fromNativeSeparators(file_line->text()),
        QStringLiteral("PNG image (*.png);;PDF document (*.pdf);;SVG image (*.svg)"), nullptr,
        QFileDialog::DontConfirmOverwrite);  // asked once, by whoever writes the file
    if (chosen.isEmpty()) return;
    file_line->setText(QDir::toNativeSeparators(chosen));
    // fileEdited picks the format from the chosen suffix. formatChanged then adds the suffix to a
    // name chosen without one, so "plot" with PNG selected becomes "plot.png".
    fileEdited(chosen);
    formatChanged();
}

std::optional<ImageRequest> SaveImageDialog::ask(QWidget* parent, const ImageRequest& request,
                                                 const QSizeF& screen_mm) {
    // On the stack, so request() can still be read after exec() returns; it is destroyed when ask
    // returns.
    SaveImageDialog dialog(parent);
    dialog.setRequest(request, screen_mm);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.request();
}

bool SaveImageDialog::confirmOverwrite(QWidget* parent, const QString& path) {
    // No is the default, so Enter keeps the existing file.
    const auto answer =
        QMessageBox::question(parent, QStringLiteral("Replace Image?"),
                              QStringLiteral("\"%1\" already exists. Do you want to replace it?")
                                  .arg(QDir::toNativeSeparators(path)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}
