#pragma once

// The orders list ("Заявки поставщикам"): every order head, newest first, with the lines of the
// selected order in the detail pane. It deletes whole orders, puts a sent order back among the
// orders to send, and opens the order window for one order.
//
//   CreateView<TfmProviderZakazHead>(main, vmWorking, false, true, wsMdiChild);

#include "browse/T_fmBaseDetail.h"

#include <QPointer>

namespace zelvo::orders {

class TfmProviderZakazDetail;

class TfmProviderZakazHead : public browse::T_fmBaseDetail {
    Q_OBJECT
public:
    TfmProviderZakazHead(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);

    QAction* acClearSend = nullptr; // "Отправить повторно"

    void ActionListUpdate() override;
    void acEditExecute() override;
    // Deleting an order also closes the order windows that show it.
    void acDelExecute() override;
    virtual void acClearSendExecute();

    // Re-reads the list's row of that order (total, comment), and the lines pane when it shows
    // that order. Order windows call it after changing their order.
    void RefreshOrder(int headId);

    // The order window acEdit opened last (tests and callers that want to work with it).
    TfmProviderZakazDetail* lastOrderWindow() const;

private:
    QPointer<TfmProviderZakazDetail> m_lastOrderWindow;
    QList<QPointer<TfmProviderZakazDetail>> m_orderWindows;
};

} // namespace zelvo::orders
