#pragma once
// The about window: product name, version and the station identifier a user
// reads out to support.
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;

namespace zelvo::app {

class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* parent = nullptr);

    // "Версия " followed by the version built into the program.
    static QString VersionLine();

    QFrame* pnTop = nullptr;
    QLabel* imLogo = nullptr;
    QLabel* laNameShadow = nullptr;
    QLabel* laName = nullptr;
    QLabel* laVersion = nullptr;
    QLabel* laSupport1 = nullptr;
    QLabel* laSupport2 = nullptr;
    QLabel* laSupport3 = nullptr;
    QLabel* laGUID = nullptr;
    QLineEdit* edtGUID = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace zelvo::app
