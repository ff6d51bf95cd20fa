#pragma once
// The incoming invoices ("Приходные накладные"): every invoice head, newest first, with the
// lines of the selected one in the detail pane. From here an invoice is deleted, its lines are
// opened for pricing, and it is handed over to the warehouse system.
//
//   CreateView<TfmIncomeHead>(main, vmWorking, false, true, wsMdiChild);
//
// The invoice list opened last is the program-wide one (IncomeHeadWindow()): the lines window
// and the report functions read the selected invoice from it.
#include "browse/T_fmBaseDetail.h"

#include <functional>
#include <memory>

namespace zelvo::warehouse {
class Connection;
}

namespace zelvo::receiving {

class TfmIncomeHead : public browse::T_fmBaseDetail {
    Q_OBJECT
public:
    TfmIncomeHead(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);
    ~TfmIncomeHead() override;

    QAction* acPrice = nullptr;   // "Расценка"
    QAction* acToSklad = nullptr; // "В Склад"

    // The warehouse connection, made on the first hand-over and kept while the window lives.
    warehouse::Connection* OraSession() const { return m_oraSession.get(); }

    // The INCOME_HEAD_ID of the selected invoice; 0 when the list is empty or closed.
    int SelectedIncomeHeadId() const;

    virtual void acPriceExecute();
    virtual void acToSkladExecute();

    // Where hand-overs get their warehouse connection (tests put a double there).
    using ConnectionFactory = std::function<std::unique_ptr<warehouse::Connection>()>;
    static void SetConnectionFactory(ConnectionFactory factory);

private:
    std::unique_ptr<warehouse::Connection> m_oraSession;
    bool m_handingOver = false;
};

// The program-wide invoice list (the one opened last that still exists), or nullptr.
TfmIncomeHead* IncomeHeadWindow();

} // namespace zelvo::receiving
