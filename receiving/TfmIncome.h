#pragma once
// The lines of one invoice ("Приходная накладная") with the sale price the point sets: typed
// line by line through the record editor or computed for all lines by the pricing dialog. The
// window shows the invoice selected in the program-wide invoice list each time its query opens;
// once that list is closed it keeps the invoice it showed last.
#include "browse/T_fmBase.h"

namespace zelvo::receiving {

class TfmIncome : public browse::T_fmBase {
    Q_OBJECT
public:
    TfmIncome(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);

    QAction* acPriceAll = nullptr; // "Расценить все"

    // The invoice the lines are of (the one used at the last opening).
    int IncomeHeadId() const { return m_incomeHeadId; }

    void qDataSetBeforeOpen(db::DataSet& dataSet) override;
    virtual void acPriceAllExecute();

private:
    int m_incomeHeadId = 0;
};

} // namespace zelvo::receiving
