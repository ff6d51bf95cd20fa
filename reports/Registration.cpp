/*
 * Connects the reports to the rest of the program. It registers the template functions with the
 * engine, installs the window finder for component paths and routes the designer's save question
 * to the program's dialog. It also registers the acReport and acPrint window factories. Function
 * registration is guarded by a static flag, while the finder and the question are installed again
 * on every call.
 */
#include "reports/Registration.h"

#include "browse/Hooks.h"
#include "core/CustomMessage.h"
#include "platform/report/Report.h"
#include "reports/ReportFunctions.h"
#include "reports/ReportUi.h"
#include "reports/ReportsError.h"
#include "reports/TfmReport.h"
#include "reports/TfmReportLink.h"

namespace zelvo::reports {

namespace {

// The engine reports what a function throws; its message must reach the user unchanged.
std::function<QVariant(const QVariantList&)> withReportErrors(QVariant (*fn)(const QVariantList&))
{
    // Only ReportsError is turned into the engine's ReportError, with its message kept; other
    // exceptions pass through as they are.
    return [fn](const QVariantList& args) -> QVariant {
        try {
            return fn(args);
        } catch (const ReportsError& e) {
            throw report::ReportError(e.message());
        }
    };
}

} // namespace

void RegisterReportFunctions()
{
    // Keeps a second call from registering the functions twice.
    static bool registered = false;
    if (!registered) {
        registered = true;
        report::RegisterFunction(
            {kCurrencyToStrName, kFunctionCategory, kCurrencyToStrDescription, withReportErrors(CurrencyToStr)});
        // The argument is the path as written in the template, which CustomDataSetPath unquotes.
        // rawArguments is set on this copy before registration, and the function returns 0.
        report::ReportFunction bind{kSetCustomDataSetName, kFunctionCategory, kSetCustomDataSetDescription,
                                    [](const QVariantList& args) -> QVariant {
                                        // A path that names nothing unbinds: the band then has no rows.
                                        report::BindDataSource(QString::fromUtf16(report::CustomDataSourceName),
                                                               ResolveReportDataSet(CustomDataSetPath(args)));
                                        return 0;
                                    }};
        bind.rawArguments = true;
        report::RegisterFunction(bind);
    }
    InstallWindowFinder();
    // The designer's question is one of the program's: its own dialog, answerable in tests.
    report::SetDesignerQuestion([](QWidget*, const QString& text) {
        // Yes saves and No discards. Cancel and any other result, closing the dialog included,
        // cancel.
        switch (core::ShowCustomMessage(text, {core::btnYes, core::btnNo, core::btnCancel}, core::mkConfirmation)) {
        case core::mrYes:
            return report::DesignerAnswer::Save;
        case core::mrNo:
            return report::DesignerAnswer::Discard;
        default:
            return report::DesignerAnswer::Cancel;
        }
    });
}

void RegisterReportsWindows(core::WindowRegistry& registry)
{
    browse::SetShowReportLinks(
        [](QWidget* form, const QString& className, grid::DataGrid* grid) { ShowReportLinks(form, className, grid); });
    // CreateView places the window itself, so the factory has nothing to return.
    registry.setWindowFactory(QStringLiteral("acReport"), [](QWidget* parent) -> QWidget* {
        browse::CreateView<TfmReport>(parent, browse::vmWorking, true, true, browse::wsMdiChild);
        return nullptr; // the window placed itself in the main window
    });
    registry.setWindowFactory(QStringLiteral("acPrint"), [](QWidget* parent) -> QWidget* {
        // "Отчеты" opens the links of the main window's class, with no grid.
        ShowReportLinks(parent, QStringLiteral("TfmMain"), nullptr);
        return nullptr;
    });
}

} // namespace zelvo::reports
