#pragma once

// The order types: the dictionary of order types, and the chooser of the program's current
// order type (the consolidated price list orders under it).
//
//   CreateView<TfmProviderZakazType>(main, vmWorking, true, true, wsMdiChild);   // dictionary
//   std::unique_ptr<TfmProviderZakazType> p(CreateView<TfmProviderZakazType>(this, vmSelect, true, true));
//   if (p->ShowModal() == core::mrOk) ...   // DM->ZakazTypeID / ZakazTypeName already follow it

#include "browse/T_fmBase.h"

namespace zelvo::orders {

class TfmProviderZakazType : public browse::T_fmBase {
    Q_OBJECT
public:
    TfmProviderZakazType(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);

    void acSelectExecute() override;

protected:
    // In a selection dialog the list starts on the current order type.
    virtual void FormShow();
    void showEvent(QShowEvent* event) override;

private:
    bool m_shown = false;
};

} // namespace zelvo::orders
