#pragma once

// The product-type picker ("Производители(БРЕНД)"): every product type the price lines name,
// once each, alphabetically. Used only as a selection dialog:
//
//   std::unique_ptr<prices::TfmVendor> p(
//       browse::CreateView<prices::TfmVendor>(this, browse::vmSelect, true, true));
//   if (p->ShowModal() == core::mrOk)
//       type = p->qDataSet->fieldValue(QStringLiteral("PRODUCT_TYPE_NAME")).toString();

#include "browse/T_fmBase.h"

namespace zelvo::prices {

class TfmVendor : public browse::T_fmBase {
    Q_OBJECT
public:
    TfmVendor(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);

    // The chosen type after "Выбрать" (the current row's).
    QString SelectedTypeName() const;

    void ActionListUpdate() override;
};

} // namespace zelvo::prices
