/*
 * Builds and runs the pricing dialog. Formulas from the program's formula file become radio
 * buttons, and the percent field starts from MAIN_SECTION/DEF_PROC in the ini file, or 10. Each
 * pricing button calls the matching Pricing function on IncomeHeadID in the current database
 * transaction. On success the typed percent is saved back and the dialog accepts; on an Error the
 * message is shown and the dialog stays open. RunModal lets a test hook or unattended mode take
 * the place of the modal run.
 */
#include "receiving/TfmRascenkaIncome.h"

#include "browse/Context.h"
#include "core/CustomMessage.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Session.h"
#include "platform/base/Unattended.h"
#include "platform/db/DbError.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace zelvo::receiving {

namespace {

const QString kMainSection = QStringLiteral("MAIN_SECTION");
const QString kDefProc = QStringLiteral("DEF_PROC");

std::function<void(TfmRascenkaIncome&)>& shownHook()
{
    static std::function<void(TfmRascenkaIncome&)> hook;
    return hook;
}

// The session's ini file is preferred. Without a session, or without an ini file in it, the
// context's ini file is used, and that one may be null.
core::IniFile* iniFile()
{
    core::Session* s = core::CurrentSession();
    if (s && s->IniFile)
        return s->IniFile.get();
    return browse::CurrentContext().iniFile;
}

} // namespace

void SetRascenkaShownHook(std::function<void(TfmRascenkaIncome&)> hook)
{
    shownHook() = std::move(hook);
}

void RunModal(TfmRascenkaIncome& dialog)
{
    if (shownHook()) {
        shownHook()(dialog);
        return;
    }
    if (DialogUnattended(dialog.windowTitle(), QString()))
        return;
    dialog.exec();
}

TfmRascenkaIncome::TfmRascenkaIncome(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmRascenkaIncome"));
    setWindowTitle(QStringLiteral("Расценка накладной"));

    Label1 = new QLabel(QStringLiteral("Процент"), this);
    Eproc = new QLineEdit(this);
    Eproc->setObjectName(QStringLiteral("Eproc"));
    Eproc->setMaximumWidth(90);
    Label1->setBuddy(Eproc);

    RG = new QGroupBox(QStringLiteral("Формула"), this);
    RG->setObjectName(QStringLiteral("RG"));
    RGButtons = new QButtonGroup(this);
    RGRound = new QGroupBox(QStringLiteral("Округление"), this);
    RGRound->setObjectName(QStringLiteral("RGRound"));
    RGRoundButtons = new QButtonGroup(this);
    auto* roundLayout = new QVBoxLayout(RGRound);
    const QString roundings[] = {QStringLiteral("До 1 знака"), QStringLiteral("До 2-х знаков "),
                                 QStringLiteral("До целого рубля"), QStringLiteral("До 10 копеек"),
                                 QStringLiteral("До 5 копеек")};
    int index = 0;
    // Button ids follow the caption order, 0 to 4. roundingIndex returns that id, or -1 when none
    // is checked, and no rounding is checked at start.
    for (const QString& caption : roundings) {
        auto* b = new QRadioButton(caption, RGRound);
        RGRoundButtons->addButton(b, index++);
        roundLayout->addWidget(b);
    }
    roundLayout->addStretch();

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Расценить"), this);
    BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton),
                              QStringLiteral("По проценту поставщика"), this);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Отменить"), this);
    // No button is auto-default, so Enter in the percent field presses none of them.
    BitBtn1->setAutoDefault(false);
    BitBtn3->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* percentRow = new QHBoxLayout;
    percentRow->addWidget(Label1);
    percentRow->addWidget(Eproc);
    percentRow->addStretch();
    auto* groups = new QHBoxLayout;
    groups->addWidget(RG, 3);
    groups->addWidget(RGRound, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn3);
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(percentRow);
    layout->addLayout(groups, 1);
    layout->addLayout(buttons);

    // FormCreate runs after the groups exist because it fills RG, and before sizing so that
    // sizeHint counts the formula list.
    FormCreate();

    // The dialog is at least 560 by 300, then centred on the primary screen's available area.
    resize(qMax(sizeHint().width(), 560), qMax(sizeHint().height(), 300));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfmRascenkaIncome::FormCreate()
{
    const QList<Formula> formulas = ReadFormulaFile(core::ProgramFile(QString::fromUtf16(kFormulaFileName)));
    // A point may keep many formulas: they scroll inside the group.
    auto* scroll = new QScrollArea(RG);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* entries = new QWidget(scroll);
    scroll->setWidget(entries);
    auto* groupLayout = new QVBoxLayout(RG);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    groupLayout->addWidget(scroll);
    auto* formulaLayout = new QVBoxLayout(entries);
    int index = 0;
    for (const Formula& f : formulas) {
        // LB keeps one entry per button, in button-id order. An entry is the expression alone when
        // name and expression match, otherwise name^expression, which BitBtn1Click parses back
        // with ParseFormulaLine.
        LB << (f.name == f.expression ? f.expression : f.name + u'^' + f.expression);
        auto* b = new QRadioButton(f.name, entries);
        RGButtons->addButton(b, index++);
        formulaLayout->addWidget(b);
    }
    formulaLayout->addStretch();
    // The first formula is checked at start. With an empty file no button exists, and formulaIndex
    // stays -1.
    if (QAbstractButton* first = RGButtons->button(0))
        first->setChecked(true);
    core::IniFile* ini = iniFile();
    // The percent is kept as text; only the Pricing functions parse it.
    Eproc->setText(ini ? ini->ReadString(kMainSection, kDefProc, QStringLiteral("10")) : QStringLiteral("10"));
}

int TfmRascenkaIncome::formulaIndex() const
{
    return RGButtons->checkedId();
}

int TfmRascenkaIncome::roundingIndex() const
{
    return RGRoundButtons->checkedId();
}

void TfmRascenkaIncome::showError(const QString& text)
{
    core::ShowPlainMessage(text);
}

void TfmRascenkaIncome::finish()
{
    // Saved only after a successful pricing, so a cancelled or failed run leaves DEF_PROC
    // unchanged.
    if (core::IniFile* ini = iniFile())
        ini->WriteString(kMainSection, kDefProc, Eproc->text());
    accept();
}

void TfmRascenkaIncome::BitBtn1Click()
{
    const int formula = formulaIndex();
    // Rejects the case where no formula is checked (-1) and any id beyond the end of LB.
    if (formula < 0 || formula >= LB.size()) {
        showError(QStringLiteral("Не выбрана формула расценки"));
        return;
    }
    const browse::Context& ctx = browse::CurrentContext();
    try {
        // A missing connection is thrown so that it is reported through the catch below.
        if (!ctx.database || !ctx.transaction)
            throw PricingError(QStringLiteral("Нет соединения с базой данных"));
        PriceByFormula(*ctx.database, *ctx.transaction, IncomeHeadID, ParseFormulaLine(LB.at(formula)).expression,
                       Eproc->text(), roundingIndex());
        finish();
    } catch (const Error& e) {
        showError(e.message());
    }
}

void TfmRascenkaIncome::BitBtn3Click()
{
    const browse::Context& ctx = browse::CurrentContext();
    try {
        if (!ctx.database || !ctx.transaction)
            throw PricingError(QStringLiteral("Нет соединения с базой данных"));
        // Uses each line's supplier percent instead of a formula; the checked formula is ignored.
        PriceByProviderPercent(*ctx.database, *ctx.transaction, IncomeHeadID, Eproc->text(), roundingIndex());
        finish();
    } catch (const Error& e) {
        showError(e.message());
    }
}

} // namespace zelvo::receiving
