#pragma once
// The pricing dialog ("Расценка накладной"): sets the sale price of every line of one invoice,
// by a formula of the point's formula file or by each line's supplier percent, then rounds.
//
//   TfmRascenkaIncome d(this);            // reads the formula file; throws when it cannot
//   d.IncomeHeadID = id;
//   d.exec();
#include "receiving/Pricing.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo::receiving {

class TfmRascenkaIncome : public QDialog {
    Q_OBJECT
public:
    explicit TfmRascenkaIncome(QWidget* parent = nullptr);

    int IncomeHeadID = 0;

    QLabel* Label1 = nullptr;
    QLineEdit* Eproc = nullptr;
    QGroupBox* RG = nullptr;
    QButtonGroup* RGButtons = nullptr;
    QGroupBox* RGRound = nullptr;
    QButtonGroup* RGRoundButtons = nullptr;
    QPushButton* BitBtn1 = nullptr; // "Расценить"
    QPushButton* BitBtn3 = nullptr; // "По проценту поставщика"
    QPushButton* BitBtn2 = nullptr; // "Отменить"
    QStringList LB;                 // the formula file's lines

    // The selected entries (-1: none).
    int formulaIndex() const;
    int roundingIndex() const;

    void BitBtn1Click();
    void BitBtn3Click();

private:
    void FormCreate();
    void finish();
    void showError(const QString& text);
};

// Shows the dialog modally. Tests install a hook that works the dialog instead of showing it.
void RunModal(TfmRascenkaIncome& dialog);
void SetRascenkaShownHook(std::function<void(TfmRascenkaIncome&)> hook);

} // namespace zelvo::receiving
