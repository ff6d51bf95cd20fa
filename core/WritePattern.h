#pragma once
// How every database write of the program runs on the one shared
// transaction: commit-retaining (or start) before the work so the work is a
// unit of its own, commit-retaining after it, rollback-retaining on failure.
// Retaining keeps the transaction context, so open browse views keep their
// rows. The error goes on to the caller, who reports it.
#include "platform/db/Transaction.h"

#include <utility>

namespace zelvo::core {

template <class F>
void WithWritePattern(db::Transaction& tr, F&& work)
{
    try {
        if (tr.isActive())
            tr.commitRetaining();
        else
            tr.start();
        std::forward<F>(work)();
        tr.commitRetaining();
    } catch (...) {
        // A failed rollback (a lost connection) must not hide the first error.
        try {
            if (tr.isActive())
                tr.rollbackRetaining();
        } catch (...) {
        }
        throw;
    }
}

} // namespace zelvo::core
