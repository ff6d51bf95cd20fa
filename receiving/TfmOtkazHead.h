#pragma once
// Supplier refusals ("Отказы"): the refusal heads, newest first, with the refused lines of the
// selected one in the detail pane. A refusal can be deleted, not changed.
#include "browse/T_fmBaseDetail.h"

namespace zelvo::receiving {

class TfmOtkazHead : public browse::T_fmBaseDetail {
    Q_OBJECT
public:
    TfmOtkazHead(QWidget* owner, int viewMode, bool allowDictionaryEdit, bool openNow, int windowStyle = 0);
};

} // namespace zelvo::receiving
