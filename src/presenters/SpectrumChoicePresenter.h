#pragma once

#include <QObject>
#include <QString>

class SpectrumChooser;

// The I-V-L tab's emission spectrum: asks for the file, keeps it with the tab's other native
// settings (SpectralStore, never the profile), and shows what it gives. Every change is
// signalled so that the tab's calibration by spectrum follows.
class SpectrumChoicePresenter : public QObject {
    Q_OBJECT
  public:
    SpectrumChoicePresenter(SpectrumChooser* chooser, QObject* parent = nullptr);

    // Remembers `path` ("" forgets it) and shows what it gives.
    void setPath(const QString& path);
    // Reads the remembered file again (after the calibration dialog may have changed it).
    void refresh();

  signals:
    void changed();

  private:
    void choose();

    SpectrumChooser* chooser_;
};
