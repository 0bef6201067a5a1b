// The Characterisation tab's reference curves: earlier sweeps opened from their files.

#include "presenters/IVLPresenter.h"

#include "views/FiguresTable.h"
#include "views/IVLView.h"
#include "views/plots/ReferenceStyle.h"

void IVLPresenter::addReferenceFile(const QString& path,
                                    const QList<QPair<int, PixelRecord>>& pixels) {
    for (int k = reference_files_.size() - 1; k >= 0; --k)
        if (reference_files_[k].path == path) reference_files_.removeAt(k);
    const std::optional<AnalysisFile::Header> own = AnalysisFile::headerBeside(path);
    reference_files_ << ReferenceFile{path, pixels, own};
    // Its curves as its figures: by its own area and calibration when its analysis file has them.
    ivl_view->addReferenceFile(
        path, pixels,
        own ? std::make_optional(std::make_pair(own->area_cm2, own->calibration)) : std::nullopt);
    showReferenceFigures();
}

void IVLPresenter::clearReferences() {
    reference_files_.clear();
    ivl_view->clearReferences();
}

void IVLPresenter::showReferenceFigures() {
    // Whole: a file opened again may hold fewer pixels than before.
    ivl_view->ivl_figures->clearReferences();
    for (const ReferenceFile& file : reference_files_)
        for (const auto& [pixel, record] : file.pixels) {
            int points = 0;
            const QStringList texts =
                file.own ? figureTexts(record, file.own->area_cm2, file.own->calibration, nullptr,
                                       &points)
                         : figureTexts(record, shown_area_, shown_calibration_,
                                       shown_spectral_ ? &shown_spectral_->calibration : nullptr,
                                       &points);
            ivl_view->setReferenceFigures(ReferenceStyle::name(file.path, pixel), points, texts);
        }
}
