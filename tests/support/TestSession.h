#pragma once
// The program's session over a test database: its own connection with the one
// transaction, and the owner, point and order type the demo data defines, as
// the data module would set them at start. It is the current session while it
// lives.
#include "core/Session.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

namespace zelvo::test {

class TestSession : public core::Session {
public:
    explicit TestSession(const QString& databasePath);
    ~TestSession() override;

    db::Database IBDatabase;
    db::Transaction IBTransaction{IBDatabase};
};

} // namespace zelvo::test
