/*
 * Builds the three-tab program settings dialog, loads its fields from the settings file and from
 * database parameters, and writes them back on Save. The constructor creates the actions and
 * pages, then calls load. Refresh calls load again, and Save runs save through saveExecute, which
 * shows any standard exception. save writes the settings-file keys, updates the owner's partner
 * row, writes the PROVIDER_ID parameter and only then accepts the dialog. Ctrl+F1 toggles the
 * debug flag held by the dialog and shows or hides its checkbox.
 */
#include "core/Settings.h"

#include "core/BackupSettings.h"

#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/SettingsDefaults.h"
#include "platform/base/Unattended.h"
#include "platform/db/Query.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProxyStyle>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvo::core {

namespace {

// A caption and its input on one row of a two-column grid.
QLineEdit* addLabelledEdit(QGridLayout* grid, int& row, const QString& caption, const char* name)
{
    // Both widgets are parented to the grid's widget, so they belong to that page; row advances by
    // one.
    QWidget* parent = grid->parentWidget();
    auto* label = new QLabel(caption, parent);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row++, 1);
    return edit;
}

// Section names used for every read and write of the settings file.
const QString kMain = QStringLiteral("MAIN_SECTION");
const QString kProxy = QStringLiteral("Proxy");
const QString kColumnEditFlag = QStringLiteral("PROVIDER_ZAKAZ_COUNT_COLUMN_EDIT_FLAG");
const QString kProviderId = QStringLiteral("PROVIDER_ID");

// The label whose run of blanks makes room for the interval field.
const QString kTimerLabel = QStringLiteral("Автоматическое снятие поиска через                     cек.");
// This must stay the exact prefix of kTimerLabel. placeTimerField measures it for the field's left
// edge, and measures the rest up to the first 'c' for the field's width.
const QString kTimerLabelHead = QStringLiteral("Автоматическое снятие поиска через ");

// Secret fields show "*" for every typed character, whatever the style's
// own mask character is.
class StarMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Returning '*' overrides the style's own mask character. A delay of 0 hides each typed
        // character at once instead of showing it briefly.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QIcon toolIcon(const QString& themeName, QStyle::StandardPixmap fallback)
{
    const QIcon icon = QIcon::fromTheme(themeName);
    // A theme icon is used when one exists; the style's standard pixmap covers desktops without an
    // icon theme.
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

QString fileDialogChooser(const QString& title, const QString& startDir, const QString& filter)
{
    // When DialogUnattended reports true, no dialog opens, and the empty result is treated as
    // nothing chosen.
    if (DialogUnattended(title, startDir))
        return {};
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, startDir, filter);
}

} // namespace

TfmSettings::TfmSettings(IniFile& ini, DbContext ctx, bool& debugSQL, QWidget* parent)
    : QDialog(parent), m_ini(ini), m_ctx(ctx), m_debugSQL(debugSQL)
{
    setObjectName(QStringLiteral("fmSettings"));
    setWindowTitle(QStringLiteral("Настройки программы"));
    resize(688, 495);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar->setIconSize(QSize(24, 24));
    layout->addWidget(ToolBar);

    // Each toolbar action gets a theme icon with a standard-pixmap fallback, and the text is shown
    // beside the icon.
    acRefresh = new QAction(toolIcon(QStringLiteral("view-refresh"), QStyle::SP_BrowserReload),
                            QStringLiteral("Обновить"), this);
    acRefresh->setObjectName(QStringLiteral("acRefresh"));
    acRefresh->setToolTip(QStringLiteral("Обновить данные"));
    acSave = new QAction(toolIcon(QStringLiteral("document-save"), QStyle::SP_DialogSaveButton),
                         QStringLiteral("Сохранить"), this);
    acSave->setObjectName(QStringLiteral("acSave"));
    acSave->setToolTip(QStringLiteral("Сохранить изменения"));
    acClose = new QAction(toolIcon(QStringLiteral("window-close"), QStyle::SP_DialogCloseButton),
                          QStringLiteral("Закрыть"), this);
    acClose->setObjectName(QStringLiteral("acClose"));
    // Escape triggers acClose, which rejects the dialog without saving.
    acClose->setShortcut(QKeySequence(Qt::Key_Escape));
    acIsDebug = new QAction(QStringLiteral("acIsDebug"), this);
    acIsDebug->setObjectName(QStringLiteral("acIsDebug"));
    acIsDebug->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
    // acIsDebug is not put on the toolbar. Adding it to the dialog itself is what lets Ctrl+F1
    // reach it while the dialog has focus.
    addAction(acIsDebug);
    ToolBar->addAction(acRefresh);
    ToolBar->addAction(acSave);
    ToolBar->addAction(acClose);

    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    layout->addWidget(pcMain, 1);
    // The pages are created without a parent; addTab reparents them to the tab widget.
    auto* tsMain = new QWidget;
    tsMain->setObjectName(QStringLiteral("tsMain"));
    auto* tsMail = new QWidget;
    tsMail->setObjectName(QStringLiteral("tsMail"));
    auto* tsProxy = new QWidget;
    tsProxy->setObjectName(QStringLiteral("tsProxy"));
    pcMain->addTab(tsMain, QStringLiteral("Основные"));
    pcMain->addTab(tsMail, QStringLiteral("Почта"));
    pcMain->addTab(tsProxy, QStringLiteral("Настройки Proxy"));
    // The page builders must run before the loop and the connects below, because those use the
    // edits and the button the builders create.
    buildMainPage(tsMain);
    buildMailPage(tsMail);
    buildProxyPage(tsProxy);

    // One style is shared by the three secret edits and is owned by the dialog, because setStyle
    // does not take ownership.
    auto* stars = new StarMaskStyle;
    stars->setParent(this);
    for (QLineEdit* secret : {edtPsw, edtUserPsw, edtProxyPassword}) {
        secret->setEchoMode(QLineEdit::Password);
        secret->setStyle(stars);
    }

    // Refresh reloads every field from the settings file and the database, discarding unsaved
    // edits.
    connect(acRefresh, &QAction::triggered, this, &TfmSettings::load);
    connect(acSave, &QAction::triggered, this, &TfmSettings::saveExecute);
    connect(acClose, &QAction::triggered, this, &QDialog::reject);
    connect(acIsDebug, &QAction::triggered, this, [this] {
        // Flips the flag and then brings the hidden checkbox in line with it.
        m_debugSQL = !m_debugSQL;
        showDebugState();
    });
    connect(btnIncomeExe, &QToolButton::clicked, this, &TfmSettings::browseIncomeExe);

    // The fields are loaded only once every widget exists.
    load();

    // Centred on the desktop.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // This puts the dialog's centre on the centre of the available area. For example, an area
        // of 1920x1040 at 0,0 and a 688x495 dialog give a top-left corner of (616, 272).
        move(area.center() - rect().center());
    }
}

void TfmSettings::buildMainPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    // Column 1 stretches, so the edits take the spare width.
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto check = [&](const QString& caption, const char* name) {
        auto* box = new QCheckBox(caption, page);
        box->setObjectName(QLatin1String(name));
        // Checkboxes span all three columns of the grid.
        grid->addWidget(box, row++, 0, 1, 3);
        return box;
    };
    auto field = [&](const QString& caption, const char* name) {
        auto* label = new QLabel(caption, page);
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QLatin1String(name));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        // Edits span columns 1 and 2; column 2 otherwise holds only the browse button.
        grid->addWidget(edit, row++, 1, 1, 2);
        return edit;
    };
    // An optional minus and at most nine digits keep typed values within int range. The page owns
    // the validator, and three edits share it; empty text and a lone minus also pass.
    const auto* wholeNumber = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,9}")), page);

    cbxCountColumnEdit = check(QStringLiteral("Разрешить правку в колонке \"Текущая заявка\""), "cbxCountColumnEdit");
    cbxPartnerOwnColumns =
        check(QStringLiteral("Свои настройки показа прайс-листа для каждого поставщика"), "cbxPartnerOwnColumns");

    // The field sits in the gap the label's blanks leave.
    laTimerInterval = new QLabel(kTimerLabel, page);
    laTimerInterval->setObjectName(QStringLiteral("laTimerInterval"));
    // The field is a child of the label and is not added to the grid. placeTimerField positions it
    // over the label's run of blanks.
    edtTimerInterval = new QLineEdit(laTimerInterval);
    edtTimerInterval->setObjectName(QStringLiteral("edtTimerInterval"));
    edtTimerInterval->setValidator(wholeNumber);
    edtTimerInterval->setAlignment(Qt::AlignRight);
    laTimerInterval->setBuddy(edtTimerInterval);
    // The label is made at least as tall as the field so that the field, laid over it, is not
    // clipped.
    laTimerInterval->setMinimumHeight(edtTimerInterval->sizeHint().height());
    grid->addWidget(laTimerInterval, row++, 0, 1, 3);

    laIncomeExe = new QLabel(QStringLiteral("Программа просмотра приходных накладных"), page);
    grid->addWidget(laIncomeExe, row++, 0, 1, 3);
    edtIncomeExe = new QLineEdit(page);
    edtIncomeExe->setObjectName(QStringLiteral("edtIncomeExe"));
    // The dialog's eventFilter watches this edit for Ctrl+Enter.
    edtIncomeExe->installEventFilter(this);
    edtIncomeExe->setToolTip(QStringLiteral("Ctrl+Enter - выбрать файл"));
    btnIncomeExe = new QToolButton(page);
    btnIncomeExe->setObjectName(QStringLiteral("btnIncomeExe"));
    btnIncomeExe->setText(QStringLiteral("..."));
    btnIncomeExe->setIcon(toolIcon(QStringLiteral("document-open"), QStyle::SP_DirOpenIcon));
    // The edit spans columns 0 and 1, and the browse button sits in column 2.
    grid->addWidget(edtIncomeExe, row, 0, 1, 2);
    grid->addWidget(btnIncomeExe, row++, 2);

    cbxReturnToGroup = check(QStringLiteral("Возвращаться в справочник товаров после заказа"), "cbxReturnToGroup");
    cbxLogOn = check(QStringLiteral("Лог обмена"), "cbxLogOn");
    cbxDialer = check(QStringLiteral("Внутрений дозвонщик"), "cbxDialer");
    cbxShowBrak = check(QStringLiteral("Браки"), "cbxShowBrak");
    // The checkbox is hidden but is still loaded and saved like the others.
    cbxShowBrak->setVisible(false);

    edtUserName = field(QStringLiteral("Пользователь системы"), "edtUserName");
    edtPsw = field(QStringLiteral("Пароль пользователя"), "edtPsw");
    edtServerName = field(QStringLiteral("Сервер БД"), "edtServerName");
    edtOwner = field(QStringLiteral("Код поставщика"), "edtOwner");
    edtCountDef = field(QStringLiteral("Кол-во к заказу по умолчанию"), "edtCountDef");
    edtCountDef->setValidator(wholeNumber);
    edtCountDef->setMaximumWidth(120);
    edtOwner->setMaximumWidth(120);
    edtBackupDir = field(QStringLiteral("Папка резервных копий"), "edtBackupDir");
    edtBackupDir->setPlaceholderText(QStringLiteral("backup рядом с базой данных"));
    edtBackupCount = field(QStringLiteral("Хранить резервных копий"), "edtBackupCount");
    edtBackupCount->setValidator(wholeNumber);
    edtBackupCount->setMaximumWidth(120);

    cbxDebugSQL = check(QStringLiteral("cbxDebugSQL"), "cbxDebugSQL");
    // It stays hidden until showDebugState finds the debug flag on.
    cbxDebugSQL->setVisible(false);
    // The stretch on the row below the last one pushes every row to the top of the page.
    grid->setRowStretch(row, 1);
}

void TfmSettings::buildMailPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    cbxSendZakazType = new QCheckBox(QStringLiteral("Отправка заказов по почте"), page);
    cbxSendZakazType->setObjectName(QStringLiteral("cbxSendZakazType"));
    layout->addWidget(cbxSendZakazType);
    gbMail = new QGroupBox(QStringLiteral("Отправка заказов по почте"), page);
    gbMail->setObjectName(QStringLiteral("gbMail"));
    layout->addWidget(gbMail);
    layout->addStretch(1);
    auto* grid = new QGridLayout(gbMail);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Rows in the group box go through addLabelledEdit, so each edit takes a single column.
    auto field = [&](const QString& caption, const char* name) { return addLabelledEdit(grid, row, caption, name); };
    edtServerMail = field(QStringLiteral("Сервер отправки"), "edtServerMail");
    edtPortMail = field(QStringLiteral("Порт почты"), "edtPortMail");
    edtUserMail = field(QStringLiteral("Пользователь почты"), "edtUserMail");
    edtUserPsw = field(QStringLiteral("Пароль почты"), "edtUserPsw");
    edtMailTo = field(QStringLiteral("Получатель почты"), "edtMailTo");
    edtMailFrom = field(QStringLiteral("Полный адрес отправки"), "edtMailFrom");
}

void TfmSettings::buildProxyPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    int row = 0;
    cbxUsingProxy = new QCheckBox(QStringLiteral("Использовать Proxy"), page);
    cbxUsingProxy->setObjectName(QStringLiteral("cbxUsingProxy"));
    grid->addWidget(cbxUsingProxy, row++, 0, 1, 2);
    auto field = [&](const QString& caption, const char* name) { return addLabelledEdit(grid, row, caption, name); };
    edtProxyServer = field(QStringLiteral("Сервер"), "edtProxyServer");
    edtProxyPort = field(QStringLiteral("Порт"), "edtProxyPort");
    edtProxyUser = field(QStringLiteral("Пользователь"), "edtProxyUser");
    edtProxyPassword = field(QStringLiteral("Пароль"), "edtProxyPassword");
    grid->setRowStretch(row, 1);
}

void TfmSettings::placeTimerField()
{
    const QFontMetrics fm(laTimerInterval->font());
    // The field's left edge is the pixel width of the label text before the blanks.
    const int left = fm.horizontalAdvance(kTimerLabelHead);
    // The width available is that of the text after the head up to its first 'c', which is the run
    // of blanks.
    const int gap = fm.horizontalAdvance(kTimerLabel.mid(kTimerLabelHead.size()).section(QLatin1Char('c'), 0, 0));
    const int height = edtTimerInterval->sizeHint().height();
    // Centres the field vertically in the label; the value is negative when the label is shorter
    // and is clamped to 0 below.
    const int top = (laTimerInterval->height() - height) / 2;
    // For example, a head 200 px wide and a gap of 130 px give x = 202 and width 124. The width
    // never drops below 40.
    edtTimerInterval->setGeometry(left + 2, std::max(0, top), std::max(40, gap - 6), height);
}

void TfmSettings::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The field is placed after the base showEvent, when the label has its shown height and font.
    placeTimerField();
}

bool TfmSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtIncomeExe && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl with either Return key opens the chooser, and returning true keeps the key from the
        // edit. Plain Enter passes on unchanged.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            browseIncomeExe();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmSettings::showDebugState()
{
    cbxDebugSQL->setChecked(m_debugSQL);
    // The checkbox is visible only while debugging is on, and it mirrors the flag.
    cbxDebugSQL->setVisible(m_debugSQL);
}

QString TfmSettings::ExecutableFilter()
{
    // Programs here rarely carry an extension, so the second entry matters.
    return QStringLiteral("Исполняемые файлы (*.exe);;Все файлы (*)");
}

void TfmSettings::browseIncomeExe()
{
    // The start folder is the program folder when the edit is empty. Otherwise it is the folder of
    // the first word of the command, split so that quotes and arguments stay out of the path. For
    // example, "/opt/v/view" -r gives /opt/v; a relative name resolves against the current
    // directory.
    const QString start = edtIncomeExe->text().isEmpty()
                              ? ProgramDir()
                              : QFileInfo(QProcess::splitCommand(edtIncomeExe->text()).value(0)).absolutePath();
    const QString title = QStringLiteral("Программа просмотра приходных накладных");
    // When m_chooser is set, it is called instead of the file dialog.
    const QString chosen =
        m_chooser ? m_chooser(title, start, ExecutableFilter()) : fileDialogChooser(title, start, ExecutableFilter());
    if (!chosen.isEmpty())
        edtIncomeExe->setText(QFileInfo(chosen).absoluteFilePath());
}

void TfmSettings::load()
{
    // This flag is kept in the database, not in the settings file.
    cbxCountColumnEdit->setChecked(ParamReadBool(m_ctx, kColumnEditFlag, false));

    cbxPartnerOwnColumns->setChecked(m_ini.ReadBool(kMain, QStringLiteral("PARTNER_HAS_OWN_COLUMNS_SETTINGS"), false));
    // The interval defaults to 3 when the key is missing.
    edtTimerInterval->setText(QString::number(m_ini.ReadInteger(kMain, QStringLiteral("TIMER_INTERVAL"), 3)));
    edtIncomeExe->setText(m_ini.ReadString(kMain, QStringLiteral("INCOME_EXE"), QString()));
    cbxReturnToGroup->setChecked(m_ini.ReadBool(kMain, QStringLiteral("RETURN_2_PRODUCT_GROUP_AFTER_ZAKAZ"), false));
    cbxLogOn->setChecked(m_ini.ReadBool(kMain, QStringLiteral("Log_on"), false));
    cbxDialer->setChecked(m_ini.ReadBool(kMain, QStringLiteral("DIALER"), false));
    cbxShowBrak->setChecked(m_ini.ReadBool(kMain, QStringLiteral("ShowBrak"), false));
    edtUserName->setText(m_ini.ReadString(kMain, QStringLiteral("UserName"), QString()));
    edtPsw->setText(m_ini.ReadString(kMain, QStringLiteral("Psw"), QString()));
    edtServerName->setText(
        m_ini.ReadString(kMain, QStringLiteral("ServerName"), QString::fromLatin1(kDefaultServerName)));
    edtCountDef->setText(m_ini.ReadString(kMain, QStringLiteral("COUNT_DEF"), QStringLiteral("0")));
    // The backup folder and the number of copies to keep come from ReadBackupSettings rather than
    // from direct key reads.
    const BackupSettings backup = ReadBackupSettings(m_ini);
    edtBackupDir->setText(backup.folder);
    edtBackupCount->setText(QString::number(backup.keep));

    cbxSendZakazType->setChecked(m_ini.ReadBool(kMain, QStringLiteral("SendZakazType"), false));
    edtServerMail->setText(
        m_ini.ReadString(kMain, QStringLiteral("SERVER_MAIL"), QString::fromLatin1(kDefaultServerMail)));
    edtPortMail->setText(m_ini.ReadString(kMain, QStringLiteral("PORT_MAIL"), QString::fromLatin1(kDefaultPortMail)));
    edtUserMail->setText(m_ini.ReadString(kMain, QStringLiteral("USER_MAIL"), QString::fromLatin1(kDefaultUserMail)));
    edtUserPsw->setText(m_ini.ReadString(kMain, QStringLiteral("USER_PSW"), QString::fromLatin1(kDefaultUserPsw)));
    edtMailTo->setText(m_ini.ReadString(kMain, QStringLiteral("MAIL_TO"), QString::fromLatin1(kDefaultMailTo)));
    edtMailFrom->setText(m_ini.ReadString(kMain, QStringLiteral("MAIL_FROM"), QString::fromLatin1(kDefaultMailFrom)));

    cbxUsingProxy->setChecked(m_ini.ReadBool(kProxy, QStringLiteral("UsingProxy"), false));
    edtProxyServer->setText(m_ini.ReadString(kProxy, QStringLiteral("ProxyServer"), QString()));
    edtProxyPort->setText(m_ini.ReadString(kProxy, QStringLiteral("ProxyPort"), QString()));
    edtProxyUser->setText(m_ini.ReadString(kProxy, QStringLiteral("ProxyUser"), QString()));
    edtProxyPassword->setText(m_ini.ReadString(kProxy, QStringLiteral("ProxyPassword"), QString()));

    // The owner code comes from a database parameter with the default "1000" and is shown as text
    // without being parsed.
    edtOwner->setText(ParamReadStr(m_ctx, kProviderId, QStringLiteral("1000")));

    // Brings the debug checkbox in line with the current flag after every load.
    showDebugState();
}

void TfmSettings::save()
{
    // Checked before anything is written, so a bad count leaves every key as it was.
    const int backupCount = ParseBackupCount(edtBackupCount->text());
    // This write goes to the database. A failure goes to the parameter error sink and does not
    // stop the rest of save.
    ParamWriteBool(m_ctx, kColumnEditFlag, cbxCountColumnEdit->isChecked());

    m_ini.WriteBool(kMain, QStringLiteral("PARTNER_HAS_OWN_COLUMNS_SETTINGS"), cbxPartnerOwnColumns->isChecked());
    // StrToInt throws EConvertError for non-integer text; saveExecute catches it, and accept is
    // not reached.
    m_ini.WriteInteger(kMain, QStringLiteral("TIMER_INTERVAL"), StrToInt(edtTimerInterval->text()));
    m_ini.WriteString(kMain, QStringLiteral("INCOME_EXE"), edtIncomeExe->text());
    m_ini.WriteBool(kMain, QStringLiteral("RETURN_2_PRODUCT_GROUP_AFTER_ZAKAZ"), cbxReturnToGroup->isChecked());
    m_ini.WriteBool(kMain, QStringLiteral("SendZakazType"), cbxSendZakazType->isChecked());
    m_ini.WriteBool(kMain, QStringLiteral("Log_ON"), cbxLogOn->isChecked());
    m_ini.WriteString(kMain, QStringLiteral("COUNT_DEF"), edtCountDef->text());
    m_ini.WriteString(kMain, QStringLiteral("SERVER_MAIL"), edtServerMail->text());
    m_ini.WriteString(kMain, QStringLiteral("PORT_MAIL"), edtPortMail->text());
    m_ini.WriteString(kMain, QStringLiteral("USER_MAIL"), edtUserMail->text());
    m_ini.WriteString(kMain, QStringLiteral("USER_PSW"), edtUserPsw->text());
    m_ini.WriteString(kMain, QStringLiteral("MAIL_TO"), edtMailTo->text());
    m_ini.WriteString(kMain, QStringLiteral("MAIL_FROM"), edtMailFrom->text());
    m_ini.WriteBool(kMain, QStringLiteral("DIALER"), cbxDialer->isChecked());
    m_ini.WriteBool(kMain, QStringLiteral("ShowBrak"), cbxShowBrak->isChecked());
    m_ini.WriteBool(kProxy, QStringLiteral("UsingProxy"), cbxUsingProxy->isChecked());
    m_ini.WriteString(kProxy, QStringLiteral("ProxyServer"), edtProxyServer->text());
    m_ini.WriteString(kProxy, QStringLiteral("ProxyPort"), edtProxyPort->text());
    m_ini.WriteString(kProxy, QStringLiteral("ProxyUser"), edtProxyUser->text());
    m_ini.WriteString(kProxy, QStringLiteral("ProxyPassword"), edtProxyPassword->text());
    m_ini.WriteString(kMain, QStringLiteral("UserName"), edtUserName->text());
    m_ini.WriteString(kMain, QStringLiteral("Psw"), edtPsw->text());
    m_ini.WriteString(kMain, QStringLiteral("ServerName"), edtServerName->text());
    // The folder is trimmed before it is stored. The count stored is the one parsed at the top of
    // save.
    m_ini.WriteString(kMain, QString::fromLatin1(kBackupDirKey), edtBackupDir->text().trimmed());
    m_ini.WriteInteger(kMain, QString::fromLatin1(kBackupCountKey), backupCount);

    // The owner's own row takes the new code; the parameter write below
    // commits it together with the code itself.
    const QString ownerText = edtOwner->text();
    // The code is parsed before the update, so a non-number throws before the partner row changes.
    const int owner = StrToInt(ownerText);
    db::Query update(m_ctx.db, m_ctx.tr);
    update.setSql(
        QStringLiteral("update t_partner set partner_id=:partner_id, owner_id=:owner_id where dict_id=:dict_id"));
    update.setParam(QStringLiteral("partner_id"), owner);
    update.setParam(QStringLiteral("owner_id"), owner);
    update.setParam(QStringLiteral("dict_id"), 1);
    update.exec();

    ParamWriteInt(m_ctx, kProviderId, owner);
    // The text is stored as typed. For example, "0x10" stays "0x10" in the settings file, while
    // the database gets 16.
    m_ini.WriteString(kMain, QStringLiteral("OWNER"), ownerText);

    // The dialog closes only after every write above has returned.
    accept();
}

void TfmSettings::saveExecute()
{
    try {
        // An exception derived from std::exception is shown, and because accept is skipped, the
        // dialog stays open with the user's edits.
        save();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

} // namespace zelvo::core
