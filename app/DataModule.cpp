#include "app/DataModule.h"

#include "app/DatabaseSchema.h"

#include "app/FirstStart.h"
#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "platform/db/DbError.h"
#include "platform/db/DbErrorText.h"

#include <QFileDialog>
#include <QFileInfo>
#include <cstdio>

namespace zelvo::app {

TDM* DM = nullptr;

namespace {

const QString kDatabaseSection = QStringLiteral("DATABASE");

ReportFunctionsRegistrar& reportRegistrar()
{
    static ReportFunctionsRegistrar registrar;
    return registrar;
}

QString fileDialogChooser(const QString& title, const QString& startDir, const QString& filter)
{
    QFileDialog dialog(nullptr, title, startDir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("gdb"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

// A value the query found, or the empty value of its kind when there was no
// row (or the column was NULL).
int intOrZero(const QVariant& v)
{
    return v.isNull() ? 0 : v.toInt();
}

} // namespace

QString ConfigurationFileFor(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return core::DefaultIniPath();
    return core::ResolveIniPath(arguments.constFirst());
}

void SetReportFunctionsRegistrar(ReportFunctionsRegistrar registrar)
{
    reportRegistrar() = std::move(registrar);
}

void RegisterReportFunctions(TDM& dm)
{
    if (reportRegistrar())
        reportRegistrar()(dm);
}

TDM::TDM()
{
    qOwner.setSql(
        QStringLiteral("select * from t_partner par where (par.owner_id = :owner_id) and par.partner_id != :owner_id "
                       "order by bit_flag desc"));
    QproviderName.setSql(QStringLiteral("select * from t_partner par where (par.owner_id = :owner_id)"));
    qProviderZakazType.setSql(
        QStringLiteral("select * from t_provider_zakaz_type where provider_zakaz_type_id = :provider_zakaz_type_id"));
    database = &IBDatabase;
    transaction = &IBTransaction;
    if (!DM)
        DM = this;
}

TDM::~TDM()
{
    // Work stored without its own commit becomes durable when the program
    // ends normally, as it would at the next commit-retaining.
    try {
        if (IBTransaction.isActive())
            IBTransaction.commit();
    } catch (...) {
    }
    try {
        IBDatabase.close();
    } catch (...) {
    }
    if (DM == this)
        DM = nullptr;
}

QString TDM::DatabaseFileFilter()
{
    // Databases made by this program end in .fdb; older ones in .gdb.
    return QStringLiteral("Файлы базы данных (*.fdb *.gdb);;Все файлы (*)");
}

QString TDM::IniFileName() const
{
    return IniFile ? IniFile->FileName() : QString();
}

void TDM::tell(const QString& message)
{
    if (m_unattended)
        m_unattended(message);
    else
        core::ShowCustomMessage(message, {core::btnOk}, core::mkError);
}

QString TDM::chooseDatabase()
{
    const QString title = QStringLiteral("Выбор базы данных");
    if (m_unattended)
        return {};
    for (;;) {
        QString chosen;
        if (m_chooser) {
            chosen = m_chooser(title, core::ProgramDir(), DatabaseFileFilter());
        } else {
            chosen = OfferDemoDatabase();
            if (chosen.isEmpty())
                chosen = fileDialogChooser(title, core::ProgramDir(), DatabaseFileFilter());
        }
        if (!chosen.isEmpty())
            return chosen;
        // A first start that simply vanished after a cancelled dialog left
        // the user guessing; the program stays until the user says to close it.
        const int answer =
            core::ShowCustomMessage(QStringLiteral("База данных не выбрана. Без неё программа не может работать.\n\n"
                                                   "«Да» — выбрать базу данных снова, «Нет» — закрыть программу."),
                                    {core::btnYes, core::btnNo}, core::mkConfirmation);
        if (answer != core::mrYes) {
            m_closeChosen = true;
            return {};
        }
    }
}

bool TDM::Start(const QStringList& arguments)
{
    m_closeChosen = false;
    // Failed parameter writes are shown to the user from here on.
    core::SetParamErrorSink([this](const QString& message) { tell(message); });

    IniFile = std::make_unique<core::IniFile>(ConfigurationFileFor(arguments));

    if (IBDatabase.isOpen())
        IBDatabase.close();

    QString databaseName = IniFile->ReadString(kDatabaseSection, QStringLiteral("IB_DATABASE_NAME"), QString());
    IBDatabase.setUser(
        IniFile->ReadString(kDatabaseSection, QStringLiteral("USER_NAME"), QString::fromLatin1(kDefaultDatabaseUser)));
    IBDatabase.setPassword(IniFile->ReadString(kDatabaseSection, QStringLiteral("PASSWORD"),
                                               QString::fromLatin1(kDefaultDatabasePassword)));

    if (databaseName.isEmpty()) {
        const QString chosen = chooseDatabase();
        if (!chosen.isEmpty()) {
            databaseName = chosen;
            // The chooser also resets the credentials to the standard ones,
            // but this start keeps those it already read.
            try {
                IniFile->WriteString(kDatabaseSection, QStringLiteral("IB_DATABASE_NAME"), chosen);
                IniFile->WriteString(kDatabaseSection, QStringLiteral("USER_NAME"),
                                     QString::fromLatin1(kDefaultDatabaseUser));
                IniFile->WriteString(kDatabaseSection, QStringLiteral("PASSWORD"),
                                     QString::fromLatin1(kDefaultDatabasePassword));
            } catch (const core::IniWriteError& e) {
                // The database can still be opened this time; the user learns
                // why it will be asked for again.
                if (m_unattended)
                    m_unattended(e.message());
                else
                    core::ShowErrorBox(e.message());
            }
        }
    }
    IBDatabase.setDatabaseName(databaseName);

    // The user chose to close rather than pick a database: nothing more to say.
    if (databaseName.isEmpty() && m_closeChosen)
        return false;
    try {
        if (databaseName.isEmpty())
            throw db::DbError(QStringLiteral("Не указан файл базы данных."));
        IBDatabase.open();
    } catch (const db::DbError& e) {
        tell(QStringLiteral("Ошибка соединения с базой данных.\n") + e.message());
        return false;
    } catch (const std::exception& e) {
        tell(QStringLiteral("Ошибка соединения с базой данных.\n") + QString::fromUtf8(e.what()));
        return false;
    }
    if (!ensureSchema())
        return false;

    readProgramValues();
    RegisterReportFunctions(*this);
    return true;
}

bool TDM::ensureSchema()
{
    int version = 0;
    try {
        version = schema::ReadSchemaVersion(IBDatabase, IBTransaction);
        if (IBTransaction.isActive())
            IBTransaction.rollback();
    } catch (const std::exception& e) {
        IBDatabase.close();
        tell(ErrorText(e));
        return false;
    }
    if (version == schema::CurrentSchemaVersion())
        return true;
    // Older or newer: the check works on connections of its own (an upgrade
    // needs the database to itself), and a newer one is never written to.
    const db::ServiceTarget target = schema::TargetOf(IBDatabase);
    IBDatabase.close();
    SchemaReport report;
    if (m_unattended) {
        report.line = [](const QString& text) {
            const QByteArray line = (text + u'\n').toLocal8Bit();
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        };
        report.error = m_unattended;
    }
    if (!PrepareDatabaseSchema(target, *IniFile, report))
        return false;
    try {
        IBDatabase.open();
    } catch (const std::exception& e) {
        tell(QStringLiteral("Ошибка соединения с базой данных.\n") + ErrorText(e));
        return false;
    }
    return true;
}

void TDM::readProgramValues()
{
    ProviderID = core::ParamReadInt(Context(), QStringLiteral("PROVIDER_ID"), 1000);

    // A value whose query finds no row stays 0 or empty. A failing query (a
    // database of another version) is shown, and the start goes on.
    auto firstRow = [this](db::Query& q, const std::function<void(db::Query&)>& take) {
        try {
            q.open();
            if (!q.eof())
                take(q);
            q.close();
        } catch (const std::exception& e) {
            try {
                q.close();
            } catch (...) {
            }
            if (m_unattended) {
                // A nightly log is read by the same pharmacist: what failed in
                // Russian first, the engine's text below it.
                const auto* dbError = dynamic_cast<const db::DbError*>(&e);
                m_unattended(QStringLiteral("Не удалось прочитать значения программы из базы данных.\n") +
                             (dbError ? db::DbErrorText(*dbError) : QString::fromUtf8(e.what())));
            } else
                core::ShowException(e);
        }
    };

    ClientID = 0;
    ClientName.clear();
    qOwner.setParam(QStringLiteral("owner_id"), ProviderID);
    firstRow(qOwner, [this](db::Query& q) {
        ClientID = intOrZero(q.value(QStringLiteral("PARTNER_ID")));
        ClientName = q.value(QStringLiteral("PARTNER_NAME")).toString();
    });

    ProviderName.clear();
    QproviderName.setParam(QStringLiteral("owner_id"), ProviderID);
    firstRow(QproviderName,
             [this](db::Query& q) { ProviderName = q.value(QStringLiteral("PARTNER_NAME")).toString(); });

    ZakazTypeID = 0;
    ZakazTypeName.clear();
    qProviderZakazType.setParam(QStringLiteral("provider_zakaz_type_id"), 0);
    firstRow(qProviderZakazType, [this](db::Query& q) {
        ZakazTypeID = intOrZero(q.value(QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID")));
        ZakazTypeName = q.value(QStringLiteral("PROVIDER_ZAKAZ_TYPE_NAME")).toString();
    });
}

} // namespace zelvo::app
