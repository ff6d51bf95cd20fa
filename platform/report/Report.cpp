/*
 * Wraps the report engine for callers. A template blob is loaded and parsed, prepare runs it into
 * pages, and the pages are then previewed, printed, or exported to PDF, HTML or ODT through the
 * renderer. Loading, preparing and designing share one private state. `isPrepared` gates every
 * output and is cleared whenever the template changes, so prepare must run again after
 * loadTemplate or a saved design. The data resolver, database, variables and limits are copied
 * into a fresh PrepareInput on each prepare and each designer preview.
 */
#include "platform/report/Report.h"

#include "platform/base/Unattended.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/Engine.h"
#include "platform/report/ReportDesigner.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QToolBar>

namespace zelvo::report {

class ReportPrivate {
public:
    QByteArray bytes;
    Template tpl;
    bool loaded = false;
    bool empty = false;
    DataSetResolver resolver;
    db::Database* database = nullptr;
    QVariantMap variables;
    // The defaults are 5000 ms per prepare, a progress window after 1000 ms, and 1024 << 20 = 1
    // GiB of memory growth.
    int timeLimitMs = 5000;
    QueryLogin queryLogin;
    int progressDelayMs = 1000;
    qint64 memoryLimitBytes = 1024LL << 20;
    PreparedReport prepared;
    bool isPrepared = false;

    // Every output path calls this first, so none of them reads pages left over from an earlier or
    // failed prepare.
    const PreparedReport& requirePrepared() const
    {
        if (!isPrepared)
            throw ReportError(QStringLiteral("Отчет не подготовлен."));
        return prepared;
    }
};

namespace {

void writeFile(const QString& fileName, const QByteArray& data)
{
    // QSaveFile replaces the target only on commit, so a failed or short write leaves any existing
    // file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw ReportError(QStringLiteral("Не удалось записать файл «%1»: %2").arg(fileName, f.errorString()));
}

} // namespace

Report::Report() : d(std::make_unique<ReportPrivate>()) {}

Report::~Report() = default;

// The blob is parsed before any state changes. If parsing throws, the previous template and its
// prepared pages stay in place.
void Report::loadTemplate(const QByteArray& bytes)
{
    // An empty blob is a report that has no template yet: the designer opens it as a new one,
    // but there is nothing to print.
    const bool empty = bytes.trimmed().isEmpty();
    Template tpl = empty ? ParseTemplate(emptyTemplate()) : ParseTemplate(bytes);
    // Any earlier preparation is dropped along with the old template.
    d->tpl = std::move(tpl);
    d->bytes = bytes;
    d->loaded = true;
    d->empty = empty;
    d->isPrepared = false;
    d->prepared = {};
}

QByteArray Report::templateBytes() const
{
    return d->bytes;
}

void Report::setDataSetResolver(DataSetResolver resolver)
{
    d->resolver = std::move(resolver);
}

void Report::setDatabase(db::Database* database, db::Transaction*)
{
    // Only the connection's database name is used: the template's queries run on a connection
    // of their own, so that nothing a template does can reach the program's shared transaction.
    d->database = database;
}

void Report::setQueryUser(const QString& user, const QString& password, const QString& loginHint)
{
    d->queryLogin = {user, password, loginHint};
}

void Report::setProgressDelay(int milliseconds)
{
    d->progressDelayMs = milliseconds;
}

void Report::setMemoryLimit(qint64 bytes)
{
    d->memoryLimitBytes = bytes;
}

// A second value under the same name replaces the first.
void Report::setVariable(const QString& name, const QVariant& value)
{
    d->variables.insert(name, value);
}

void Report::setScriptTimeLimit(int milliseconds)
{
    d->timeLimitMs = milliseconds;
}

void Report::prepare()
{
    if (!d->loaded)
        throw ReportError(QStringLiteral("Шаблон отчета не загружен."));
    if (d->empty)
        throw ReportError(QStringLiteral("Шаблон отчета пуст: откройте отчет в дизайнере и сохраните его."));
    // Cleared before the engine runs. If PrepareReport throws, outputs refuse rather than show the
    // previous pages.
    d->isPrepared = false;
    PrepareInput in;
    in.tpl = &d->tpl;
    in.resolver = d->resolver;
    in.database = d->database;
    in.variables = d->variables;
    in.timeLimitMs = d->timeLimitMs;
    in.queryLogin = d->queryLogin;
    in.progressDelayMs = d->progressDelayMs;
    in.memoryLimitBytes = d->memoryLimitBytes;
    d->prepared = PrepareReport(in);
    d->isPrepared = true;
}

int Report::pageCount() const
{
    return d->isPrepared ? int(d->prepared.pages.size()) : 0;
}

// With no printer given, a high-resolution default printer is created and owned here for the
// duration of the call.
void Report::print(int copies, QPrinter* printer)
{
    const PreparedReport& rep = d->requirePrepared();
    std::unique_ptr<QPrinter> own;
    if (!printer) {
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = own.get();
    }
    // Without any printer Qt falls back to a PDF printer with no file: there is nothing to name.
    const bool noPrinter = printer->outputFormat() == QPrinter::NativeFormat ? printer->printerName().isEmpty()
                                                                             : printer->outputFileName().isEmpty();
    if (noPrinter)
        throw ReportError(QStringLiteral("Отчет не напечатан: в системе не настроен ни один принтер. "
                                         "Установите принтер (например, в настройках печати CUPS) и сделайте его "
                                         "принтером по умолчанию."));
    if (printer->outputFormat() == QPrinter::NativeFormat && !printer->isValid())
        throw ReportError(QStringLiteral("Отчет не напечатан: принтер «%1» не найден.").arg(printer->printerName()));
    // Full-page mode puts the painter's origin at the sheet's corner, where PaintReport expects
    // it.
    printer->setFullPage(true);
    printer->setDocName(rep.title);
    SetUpDevicePage(*printer, rep);
    // Copies are laid out here rather than left to the driver, which may not collate.
    printer->setCopyCount(1);
    // The printer's state is checked as well as the paint result, since a device can go into error
    // while pages are being drawn.
    if (!PaintReport(*printer, rep, std::max(1, copies)) || printer->printerState() == QPrinter::Error)
        throw ReportError(QStringLiteral("Отчет не напечатан: принтер «%1» недоступен.").arg(printer->printerName()));
}

void Report::exportPdf(const QString& fileName)
{
    // The PDF is built into memory first. The writer is destroyed at the end of the inner block,
    // which finishes the document before anything is written to disk, so a failed build creates no
    // file.
    const PreparedReport& rep = d->requirePrepared();
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(rep.title);
        writer.setCreator(QStringLiteral("Zelvo"));
        SetUpDevicePage(writer, rep);
        if (!PaintReport(writer, rep))
            throw ReportError(QStringLiteral("Не удалось построить документ PDF."));
    }
    writeFile(fileName, data);
}

void Report::exportHtml(const QString& fileName)
{
    writeFile(fileName, BuildPageHtml(d->requirePrepared()));
}

void Report::exportOdt(const QString& fileName)
{
    // The unique_ptr takes ownership of the document, which BuildFlowDocument returns without a
    // parent.
    std::unique_ptr<QTextDocument> doc(BuildFlowDocument(d->requirePrepared()));
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QTextDocumentWriter writer(&buffer, "odf");
        if (!writer.write(doc.get()))
            throw ReportError(QStringLiteral("Не удалось записать документ ODT."));
    }
    writeFile(fileName, data);
}

void SetUpPreviewDialog(QPrintPreviewDialog& dialog, QWidget* parent)
{
    // Without a window manager, or before it acts, "maximised" alone leaves the dialog at its size
    // hint; the working area of the screen is given as well.
    QScreen* screen = parent ? parent->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        dialog.setGeometry(screen->availableGeometry());
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    // Through the dialog's own action, so its tool bar shows the mode in use.
    if (auto* fitWidth = dialog.findChild<QAction*>(QStringLiteral("fitWidthAction")))
        fitWidth->trigger();
    else if (auto* view = dialog.findChild<QPrintPreviewWidget*>())
        view->fitToWidth();
}

// Runs a modal preview over a local high-resolution printer. The dialog repaints through
// PaintReport whenever it needs pages. The captured report reference stays valid because the
// dialog is modal and nothing changes `prepared` while it is open. Export buttons are added to the
// first tool bar found in the dialog.
void Report::showPreview(QWidget* parent)
{
    const PreparedReport& rep = d->requirePrepared();
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setDocName(rep.title);
    SetUpDevicePage(printer, rep);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(rep.title.isEmpty() ? QStringLiteral("Просмотр отчета")
                                              : QStringLiteral("Просмотр отчета - ") + rep.title);
    SetUpPreviewDialog(dialog, parent);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&rep](QPrinter* p) { PaintReport(*p, rep); });
    if (auto* bar = dialog.findChild<QToolBar*>()) {
        bar->addSeparator();
        struct Export {
            QString caption, filter, suffix;
            void (Report::*fn)(const QString&);
        };
        const Export exports[] = {
            {QStringLiteral("PDF"), QStringLiteral("Документ PDF (*.pdf)"), QStringLiteral("pdf"), &Report::exportPdf},
            {QStringLiteral("HTML"), QStringLiteral("Страница HTML (*.html)"), QStringLiteral("html"),
             &Report::exportHtml},
            {QStringLiteral("ODT"), QStringLiteral("Документ OpenDocument (*.odt)"), QStringLiteral("odt"),
             &Report::exportOdt},
        };
        for (const Export& e : exports) {
            QAction* a = bar->addAction(QStringLiteral("В ") + e.caption);
            a->setToolTip(QStringLiteral("Экспорт в ") + e.caption);
            // `e` is captured by value, so each action keeps its own caption, suffix and member
            // function after the loop ends.
            QObject::connect(a, &QAction::triggered, &dialog, [this, &dialog, e] {
                // When DialogUnattended returns true, the export stops before any file dialog
                // opens.
                if (DialogUnattended(QStringLiteral("Экспорт отчета"), QString()))
                    return;
                const QString name =
                    QFileDialog::getSaveFileName(&dialog, QStringLiteral("Экспорт отчета"),
                                                 d->prepared.title + QLatin1Char('.') + e.suffix, e.filter);
                if (name.isEmpty())
                    return;
                try {
                    (this->*e.fn)(name);
                } catch (const ReportError& err) {
                    // An export error is shown in a message box only when DialogUnattended returns
                    // false for it.
                    if (!DialogUnattended(QStringLiteral("Экспорт отчета"), err.message()))
                        QMessageBox::critical(&dialog, QStringLiteral("Экспорт отчета"), err.message());
                }
            });
        }
    }
    dialog.exec();
}

// Opens the designer on a copy of the template; a report with nothing loaded starts from the empty
// template. Designer previews run on the template being edited, not on the saved one. The field
// lister first looks for a template query with a case-insensitive name match. It then asks the
// resolver, and otherwise returns nothing.
bool Report::design(QWidget* parent)
{
    if (!d->loaded)
        loadTemplate({});
    ReportDesigner designer(d->tpl, parent);
    designer.setPreviewSource([this](const Template& tpl) {
        PrepareInput in;
        in.tpl = &tpl;
        in.resolver = d->resolver;
        in.database = d->database;
        in.variables = d->variables;
        in.timeLimitMs = d->timeLimitMs;
        in.queryLogin = d->queryLogin;
        in.progressDelayMs = d->progressDelayMs;
        in.memoryLimitBytes = d->memoryLimitBytes;
        return PrepareReport(in);
    });
    designer.setFieldLister([this](const QString& name) -> QStringList {
        for (const TemplateQuery& q : std::as_const(d->tpl.queries)) {
            if (q.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            // A matching query with no database gives no fields, and the resolver is not
            // consulted.
            if (!d->database)
                return {};
            CheckSelectOnly(q.name, q.sql);
            db::Transaction readOnly(*d->database);
            readOnly.setReadOnly(true);
            QStringList fields;
            {
                // The query is only prepared, not executed, which is enough to read its column
                // names. It is destroyed in this block, before the transaction is rolled back.
                db::Query query(*d->database, readOnly);
                query.setSql(q.sql);
                query.prepare();
                for (int i = 0; i < query.fieldCount(); ++i)
                    fields << query.fieldName(i);
            }
            if (readOnly.isActive())
                readOnly.rollback();
            return fields;
        }
        if (d->resolver)
            if (auto source = d->resolver(name))
                return source->fieldNames();
        return {};
    });
    // A cancel, or closing without saving, keeps the current template and any prepared pages.
    if (designer.exec() != QDialog::Accepted || !designer.isSaved())
        return false;
    d->tpl = designer.currentTemplate();
    // The bytes are rewritten from the edited template, so templateBytes no longer returns the
    // blob that was loaded.
    d->bytes = WriteTemplate(d->tpl);
    d->empty = false;
    d->isPrepared = false;
    return true;
}

QByteArray Report::emptyTemplate()
{
    Template tpl;
    Band title;
    title.type = BandType::Title;
    title.name = QStringLiteral("Заголовок");
    title.height = 12;
    ReportObject caption;
    caption.rect = QRectF(0, 0, tpl.contentWidth(), 10);
    caption.text = QStringLiteral("Новый отчет");
    caption.fontSize = 14;
    caption.bold = true;
    caption.align = Qt::AlignHCenter | Qt::AlignVCenter;
    title.objects.append(caption);
    tpl.bands.append(title);
    Band footer;
    footer.type = BandType::PageFooter;
    footer.name = QStringLiteral("Подвал");
    footer.height = 8;
    ReportObject page;
    page.rect = QRectF(0, 2, tpl.contentWidth(), 5);
    page.text = QStringLiteral("Страница [Page] из [TotalPages]");
    page.fontSize = 8;
    page.align = Qt::AlignRight | Qt::AlignVCenter;
    footer.objects.append(page);
    tpl.bands.append(footer);
    return WriteTemplate(tpl);
}

} // namespace zelvo::report
