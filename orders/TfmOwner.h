#pragma once

// The own points of the installation's owner ("Собственные реквизиты"): add, edit and delete
// them, mark the default point (drawn in bold), see the owner's code and the station
// identifier. As a selection dialog it chooses the point the price list orders for.
//
//   CreateView<TfmOwner>(main, vmWorking, true, true, wsMdiChild);
//   std::unique_ptr<TfmOwner> p(CreateView<TfmOwner>(this, vmSelect, false, true));
//   if (p->ShowModal() == core::mrOk) ...   // DM->ClientID / ClientName already follow it

#include "browse/T_fmBase.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace zelvo::orders {

class TfmOwner : public browse::T_fmBase {
    Q_OBJECT
public:
    TfmOwner(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);

    QWidget* pnlInfo = nullptr;
    QLabel* laProviderID = nullptr;
    QLineEdit* edtProviderID = nullptr;
    QLabel* laGUID = nullptr;
    QLineEdit* edtGUID = nullptr;
    QAction* acDefault = nullptr;

    void FormCreate() override;
    void ActionListUpdate() override;
    void acRefreshExecute() override;
    void acEditExecute() override;
    void acDelExecute() override;
    void acSelectExecute() override;
    virtual void acDefaultExecute();

    // The row of the default point (BIT_FLAG 1) is drawn bold.
    static bool IsDefaultRow(const db::DataSet& dataSet, int row);

protected:
    virtual void FormShow();
    void showEvent(QShowEvent* event) override;

private:
    void showInfo();
    bool m_shown = false;
};

} // namespace zelvo::orders
