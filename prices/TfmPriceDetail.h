#pragma once

// The consolidated price list: the lines of every supplier in one grid, sorted by name and then
// by the discounted price, where the pharmacist orders a line for one point by typing a quantity
// or for several points through the per-point dialog. The panel above the tool bar holds the
// order context (point, "all points", order type); the detail pane shows the current line in the
// current orders and in every order ever made of the same product of the same supplier; the
// product-group pane and the type filter narrow the list.
//
//   browse::CreateView<prices::TfmPriceDetail>(mainWindow, browse::vmWorking, false, false,
//                                              browse::wsMdiChild);

#include "browse/T_fmBaseDetail.h"

#include <functional>

class QCheckBox;
class QDialog;
class QLineEdit;
class QShortcut;
class QSplitter;
class QToolButton;

namespace zelvo::prices {

class TfmPriceDetail : public browse::T_fmBaseDetail {
    Q_OBJECT
public:
    TfmPriceDetail(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow,
                   int windowStyle = browse::wsMdiChild);

    // --- order context panel ---
    QWidget* pnlToolBar = nullptr;
    QLineEdit* edtPartner = nullptr; // the point's partner id in its "Tag" property
    QToolButton* btnPartner = nullptr;
    QCheckBox* cbxAllPartner = nullptr;
    QLineEdit* edtProviderZakazType = nullptr; // the type's id in its "Tag" property
    QToolButton* btnProviderZakazType = nullptr;

    // --- detail page "Во всех заявках" ---
    QWidget* tsProviderZakaz = nullptr;
    grid::DataGrid* dbgProviderZakaz = nullptr;
    db::DataSet* qProviderZakaz = nullptr;

    // --- product-group pane ---
    QSplitter* SplitterProductGroup = nullptr;
    grid::DataGrid* dbgProductGroup = nullptr;
    db::DataSet* qProductGroup = nullptr;
    QMenu* popProductGroup = nullptr;

    QAction* acProviderInfo = nullptr;
    QAction* acProductGroup = nullptr;
    QAction* acProductGroupTree = nullptr;
    QAction* acClearFilter = nullptr;

    bool AllowCountEdit = false;
    bool ReturnToGroups = false;
    int DefaultOrderCount = 0;
    QString DesignRefreshSQL;
    QString DesignModifySQL;
    QString DesignAllOrdersSQL;

    int PartnerTag() const;
    int ZakazTypeTag() const;
    bool isProductGroupShown() const;

    void FormCreate() override;
    void ActionListUpdate() override;
    void RebuildPriceQuery();
    void acEditExecute() override;
    void acSearchExecute() override;
    void acRefreshExecute() override;
    void dbgGridKeyPress(QChar& key) override;
    // Makes current the first line named name (or, given, the line with that id among those of the
    // name), reading as little of the list as it can.
    void PositionOnName(const QString& name, const QVariant& priceId = {});
    virtual void acProviderInfoExecute();
    virtual void acProductGroupExecute();
    virtual void acProductGroupTreeExecute();
    virtual void acClearFilterExecute();
    virtual void edtPartnerEditButtons0Click();
    virtual void edtProviderZakazTypeEditButtons0Click();
    virtual void cbxAllPartnerClick();
    virtual void dsDataSetDataChange();
    virtual void dsProductGroupDataChange();
    void pcDetailChange() override;
    // Esc: cancels an edit, else moves to the group list, else closes. Returns whether handled.
    virtual void FormKeyDown(int& key);

    // The order-type and point pickers and the type picker, replaceable by tests.
    std::function<bool(int& id, QString& name)> pickPoint;
    std::function<bool(int& id, QString& name)> pickZakazType;
    std::function<bool(QString& typeName)> pickProductType;
    // Shows the per-point dialog; returns its QDialog result (tests fill it and answer).
    std::function<int(QDialog& dialog)> runPointsDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanel();
    void buildPages();
    void buildProductGroupPane();
    void setCaptionFromFirstLine();
    void applyStatement(const QString& statement);
    void orderThroughDialog();
    bool commitQuantity(int row, const QVariant& value);

    QShortcut* m_escape = nullptr;
};

// Whether a database error is another workstation holding the same rows.
bool IsLockConflict(const std::exception& error);
// What the user is told about it.
QString LockConflictMessage();

} // namespace zelvo::prices
