#pragma once

#include <QStringList>
#include <QTabWidget>

class IVLView;
class LifetimeView;

// The main window's central widget: the Characterisation and Lifetime tabs. Unsaved data are
// marked with "*" after the tab's title; the "&" makes the title's first letter the mnemonic.
class MainView : public QTabWidget {
    Q_OBJECT
  public:
    explicit MainView(QWidget* parent = nullptr);

    IVLView* ivl_view = nullptr;            // tab 0
    LifetimeView* lifetime_view = nullptr;  // tab 1
    const QString ivl_title = QStringLiteral("Characterisation");
    const QString lifetime_title = QStringLiteral("Lifetime");

    // The texts of tab 0 and tab 1 as shown, with their "&" and any "*".
    QStringList getTabTitles() const;

  public slots:
    void setIVLUnsaved();
    void setIVLSaved();
    void setLifetimeUnsaved();
    void setLifetimeSaved();

    // Outcomes of the update check, printed in both tabs (Characterisation first).
    void updateAvailable(const QString& version);
    void noUpdateAvailable();
    void updateError();

  private:
    void printMessage(const QString& text);
};
