#pragma once

// One order ("Заявка поставщику"): its head on top, its lines below. The user changes line
// quantities, deletes lines and stores the head's comment; the totals are the database's.
//
//   auto* w = CreateView<TfmProviderZakazDetail>(ordersList, vmWorking, true, false, wsMdiChild);
//   w->OpenOrder(headId);

#include "browse/T_fmBaseDetail.h"

#include <QPointer>

class QLabel;
class QLineEdit;

namespace zelvo::orders {

class TfmProviderZakazDetail : public browse::T_fmBaseDetail {
    Q_OBJECT
public:
    TfmProviderZakazDetail(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);

    db::DataSet* qProviderZakazHead = nullptr;
    QWidget* pnlTop = nullptr;
    QLineEdit* edtProviderZakazHeadId = nullptr;
    QLineEdit* edtProviderZakazHeadDate = nullptr;
    QLineEdit* edtProviderPartnerName = nullptr;
    QLineEdit* edtFromPartnerName = nullptr;
    QLineEdit* edtProviderZakazTypeName = nullptr;
    QLineEdit* edtProviderZakazHeadSum = nullptr;
    QLineEdit* edtProviderZakazComment = nullptr;
    QAction* edtProviderZakazCommentButton = nullptr; // the "+" button

    // Shows the order with that number; searches in the window stay within it.
    void OpenOrder(int id);
    // Stores a comment typed into the head, shows the order's new total and passes both on to
    // the orders list the window was opened from.
    void SaveOrderHead();

    int orderId() const { return m_orderId; }

    void FormCreate() override;
    void ActionListUpdate() override;
    void acEditExecute() override;
    void acDelExecute() override;
    void FormClose() override;
    virtual void edtProviderZakazCommentEditButtons0Click();

private:
    void buildTopPanel();
    void showHead();

    QPointer<QWidget> m_owner;
    int m_orderId = 0;
    QString m_headDesignSql;
};

} // namespace zelvo::orders
