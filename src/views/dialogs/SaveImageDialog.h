#pragma once

#include "widgets/PlotExport.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What "Save Image…" is asked to write.
struct ImageRequest {
    QString path;
    PlotExport::Options options;
};

// "Save Image": the file, its format (PNG, PDF, SVG), a PNG's scale (1×, 2× or 300 dpi), the
// figure's size in millimetres and its font size in points (300 dpi PNG, PDF, SVG), and whether
// the markers pinned on the plot go with it (the hover label never does). The suffix of the file
// name follows the format and a typed suffix picks the format. It decides nothing: its caller asks
// before a file is replaced.
class SaveImageDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SaveImageDialog(QWidget* parent = nullptr);

    QLineEdit* file_line = nullptr;
    QPushButton* browse_btn = nullptr;      // "Browse…"
    QComboBox* format_box = nullptr;        // "PNG", "PDF", "SVG"
    QComboBox* scale_box = nullptr;         // "1×", "2×", "300 dpi"
    QDoubleSpinBox* width_spin = nullptr;   // mm
    QDoubleSpinBox* height_spin = nullptr;  // mm
    QLabel* size_label = nullptr;           // what the figure will measure
    // The axis labels' size in points (ticks one less) of a figure of a chosen size; the
    // screen's fonts otherwise.
    QDoubleSpinBox* font_spin = nullptr;  // "Font size", 5 to 24 pt, 9 pt at first
    QCheckBox* markers_check = nullptr;   // "Include markers" pinned on the plot
    QDialogButtonBox* buttons = nullptr;

    // `screen_mm`: the plot's size on screen, the size a figure gets unless another is chosen.
    void setRequest(const ImageRequest& request, const QSizeF& screen_mm);
    ImageRequest request() const;

    // Shows the dialog modally; the request when the user chose "Save".
    static std::optional<ImageRequest> ask(QWidget* parent, const ImageRequest& request,
                                           const QSizeF& screen_mm);
    // "Replace Image?": true when the user agrees to replace `path`.
    static bool confirmOverwrite(QWidget* parent, const QString& path);

  private:
    void formatChanged();
    void fileEdited(const QString& text);
    void browse();
    void showSize();

    QSizeF screen_mm_;
};
