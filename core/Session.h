#pragma once
// The program-wide values every window and engine reads: the one connection
// with its transaction, the configuration file, the owner, the current point
// and order type. The data module is the program's session; tests make their
// own. Subsystems reach it through CurrentSession(), never through the shell.
#include <QObject>
#include <QString>

#include <memory>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::core {

class IniFile;

class Session : public QObject {
    Q_OBJECT

public:
    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    db::Database* database = nullptr;
    db::Transaction* transaction = nullptr;
    std::unique_ptr<core::IniFile> IniFile; // null: settings read as defaults
    bool DebugSQL = false;

    int ProviderID = 0; // the owner's code
    QString ProviderName;
    int ClientID = 0; // the current own point
    QString ClientName;
    int ZakazTypeID = 0; // the current order type
    QString ZakazTypeName;

    // The identifier the exchange server knows this workstation by.
    QString StationId() const;

    // Windows that show the current point or order type follow this.
    void notifyCurrentChanged() { Q_EMIT currentChanged(); }

Q_SIGNALS:
    void currentChanged();
};

// The session of the running program (null when there is none).
Session* CurrentSession();
// A session registers itself on construction and leaves on destruction; this
// makes another one current (tests with several).
void SetCurrentSession(Session* session);

} // namespace zelvo::core
