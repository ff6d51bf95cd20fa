// The message and input dialogs and the application-wide error handler, as widgets under the
// offscreen platform. Nobody clicks: keys are sent by the test, modal loops are answered by
// timers or by the dialogs' answer queue.

#include "core/CustomMessage.h"
#include "core/ErrorHandler.h"
#include "core/InputQuery.h"
#include "platform/db/DbError.h"
#include "tests/support/RealDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace zelvo::core;
namespace dialogs = zelvo::dialogs;

namespace {

// Each test starts and ends with an empty answer queue, so answers, inputs or a fallback left by
// one test cannot answer another test's dialogs. SetUp also fixes the application title that the
// expected window titles below begin with.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogs::resetAnswers();
        SetApplicationTitle(QStringLiteral("Зелво"));
    }
    // Clearing again after the test keeps queued answers and recorded messages from leaking into
    // the next test, even when this test left some unused.
    void TearDown() override { dialogs::resetAnswers(); }
};

// Five-letter words w001x, w002x, ... so a line's content shows which words it holds.
QString word(int i)
{
    // The number is padded to three digits in base 10 with zeros, so 7 gives "w007x" and 123 gives
    // "w123x"; each word is five characters long.
    return QStringLiteral("w%1x").arg(i, 3, 10, QLatin1Char('0'));
}

// Joins the words from first to last inclusive with single blanks, e.g. words(1, 3) gives "w001x
// w002x w003x"; first greater than last gives an empty string.
QString words(int first, int last)
{
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << word(i);
    return list.join(QLatin1Char(' '));
}

// ---------------------------------------------------------------- wrapping

struct WrapCase {
    const char* name;
    QString text;
    QString expected;
};

TEST_F(DialogsTest, WrapsAfterTheBlankBeforeTheWordThatPassesSixty)
{
    const QString x70(70, QLatin1Char('x'));
    const QString y70(70, QLatin1Char('y'));
    // Each expected text ends with one blank, even the empty input, so the wrapper appends a blank
    // after the last word or line.
    const WrapCase cases[] = {
        // 12 words make 60 letters; the 13th passes 60 and starts line 2. After a break the count
        // restarts at the blank after the moved word, so later lines hold 13 words.
        {"forty five-letter words", words(1, 40),
         words(1, 12) + " \n" + words(13, 25) + " \n" + words(26, 38) + " \n" + words(39, 40) + " "},
        {"one word of 100 letters", QString(100, QLatin1Char('a')), QString(100, QLatin1Char('a')) + " "},
        {"60 letters stay", QString(59, QLatin1Char('a')) + " b", QString(59, QLatin1Char('a')) + " b "},
        {"61 letters across words break", QString(60, QLatin1Char('a')) + " bb",
         QString(60, QLatin1Char('a')) + " \nbb "},
        {"caller's line break", QStringLiteral("Закрыть приложение?\rВы уверены?"),
         QStringLiteral("Закрыть приложение?\nВы уверены? ")},
        {"CR LF is one line break", QStringLiteral("Ошибка.\r\nнет связи"), QStringLiteral("Ошибка.\nнет связи ")},
        {"count restarts at a line break", QString(40, QLatin1Char('a')) + "\n" + QString(40, QLatin1Char('b')) + " c",
         QString(40, QLatin1Char('a')) + "\n" + QString(40, QLatin1Char('b')) + " c "},
        {"long word after a line break leaves the earlier line alone", "abc def\n" + x70, "abc def\n" + x70 + " "},
        {"two long words: no empty line", "aaa " + x70 + " " + y70, "aaa \n" + x70 + " \n" + y70 + " "},
        {"empty text", QString(), QStringLiteral(" ")},
    };
    // The case name is streamed into the failure message, so a failing row names itself while the
    // remaining rows still run.
    for (const auto& c : cases)
        EXPECT_EQ(WrapMessageText(c.text), c.expected) << c.name;
}

TEST_F(DialogsTest, RoundsHalvesToEven)
{
    // Exact halves go to the even neighbour: 0.5 and -0.5 both give 0, 2.5 gives 2 and 47.5 gives
    // 48. Other values round to the nearest integer, e.g. 48.4 gives 48 and 48.6 gives 49.
    const std::pair<double, int> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},  {47.5, 48}, {48.5, 48},
                                            {48.4, 48}, {48.6, 49}, {-0.5, 0}, {-1.5, -2}};
    for (auto [value, expected] : cases)
        EXPECT_EQ(RoundHalfEven(value), expected) << value;
}

// ---------------------------------------------------------------- message layout

TEST_F(DialogsTest, TitleIsCaptionOrApplicationTitleWithKindSuffix)
{
    const std::pair<int, QString> kinds[] = {
        {mkMessage, QStringLiteral("Зелво - Сообщение")},          {mkError, QStringLiteral("Зелво - Ошибка")},
        {mkConfirmation, QStringLiteral("Зелво - Подтверждение")}, {mkAttention, QStringLiteral("Зелво - Внимание")},
        {mkWarning, QStringLiteral("Зелво - Предупреждение")},
    };
    // Each kind builds its own dialog with no button list and checks both the title suffix and
    // whether the icon is visible.
    for (const auto& [kind, title] : kinds) {
        TfmCustomMessage dlg(QStringLiteral("Текст"), {}, kind);
        EXPECT_EQ(dlg.windowTitle(), title) << kind;
        // Only the plain message goes without an icon.
        EXPECT_EQ(dlg.imIcon->isHidden(), kind == mkMessage) << kind;
        if (kind != mkMessage) {
            // Every kind with an icon puts it at the same 32 by 32 square, 8 pixels in from the
            // top-left corner.
            EXPECT_EQ(dlg.imIcon->geometry(), QRect(8, 8, 32, 32));
        }
    }
    // An explicit caption replaces the whole title, kind suffix included.
    TfmCustomMessage captioned(QStringLiteral("Текст"), {}, mkError, QStringLiteral("Свой заголовок"));
    EXPECT_EQ(captioned.windowTitle(), QStringLiteral("Свой заголовок"));

    // Once the main window's caption is known, every title starts with it.
    SetApplicationTitle(QStringLiteral("Аптека 1, GUID - 0A1B2C3D"));
    // The title is read when the dialog is built, so only dialogs made after SetApplicationTitle
    // carry the new prefix.
    TfmCustomMessage later(QStringLiteral("Текст"), {}, mkError);
    EXPECT_EQ(later.windowTitle(), QStringLiteral("Аптека 1, GUID - 0A1B2C3D - Ошибка"));
}

struct ButtonSpot {
    const char* name; // object name
    QString caption;
    QRect geometry;
};

struct LayoutCase {
    const char* name;
    std::vector<MessageButton> buttons;
    int width;
    std::vector<ButtonSpot> spots; // in display order
    const char* escape;            // object name of the Esc button, or nullptr
};

TEST_F(DialogsTest, ButtonsArePlacedCentredInListOrder)
{
    // A one-line text keeps the minimum client size 250 x 110 (or wider for many buttons); the
    // buttons sit 5 above the bottom, centred by the layout formula with halves rounded to even.
    const LayoutCase cases[] = {
        {"no list: one OK", {}, 250, {{"btnOk", "OK", QRect(90, 80, 75, 25)}}, "btnOk"},
        {"explicit OK", {btnOk}, 250, {{"btnOk", "OK", QRect(90, 80, 75, 25)}}, nullptr},
        {"Yes No",
         {btnYes, btnNo},
         250,
         {{"btnYes", "&Да", QRect(50, 80, 70, 25)}, {"btnNo", "&Нет", QRect(130, 80, 70, 25)}},
         "btnNo"},
        {"OK Cancel (47.5 rounds to 48)",
         {btnOk, btnCancel},
         250,
         {{"btnOk", "OK", QRect(48, 80, 75, 25)}, {"btnCancel", "&Отмена", QRect(130, 80, 70, 25)}},
         "btnCancel"},
        {"Yes No Cancel",
         {btnYes, btnNo, btnCancel},
         260,
         {{"btnYes", "&Да", QRect(15, 80, 70, 25)},
          {"btnNo", "&Нет", QRect(95, 80, 70, 25)},
          {"btnCancel", "&Отмена", QRect(175, 80, 70, 25)}},
         "btnCancel"},
        {"all four widen the window",
         {btnYes, btnNo, btnOk, btnCancel},
         340,
         {{"btnYes", "&Да", QRect(15, 80, 70, 25)},
          {"btnNo", "&Нет", QRect(95, 80, 70, 25)},
          {"btnOk", "OK", QRect(178, 80, 75, 25)},
          {"btnCancel", "&Отмена", QRect(255, 80, 70, 25)}},
         "btnCancel"},
    };
    for (const auto& c : cases) {
        TfmCustomMessage dlg(QStringLiteral("Сохранить изменения?"), c.buttons, mkConfirmation);
        // The height stays at 110 for a one-line text. The width grows only when the buttons need
        // it: 260 for three and 340 for four.
        EXPECT_EQ(dlg.size(), QSize(c.width, 110)) << c.name;
        int shown = 0;
        // All button widgets may exist on every dialog, so the count of visible ones proves that
        // buttons outside the list are hidden rather than absent.
        for (auto* b : dlg.findChildren<QPushButton*>())
            shown += b->isHidden() ? 0 : 1;
        EXPECT_EQ(shown, static_cast<int>(c.spots.size())) << c.name;
        for (const auto& spot : c.spots) {
            auto* b = dlg.findChild<QPushButton*>(QLatin1String(spot.name));
            ASSERT_NE(b, nullptr) << c.name;
            EXPECT_FALSE(b->isHidden()) << c.name << " " << spot.name;
            EXPECT_EQ(b->text(), spot.caption) << c.name;
            // For the single OK, x = RoundHalfEven((250 - 70) / 2.0) = 90, the same formula the
            // wrapped-text test checks below.
            EXPECT_EQ(b->geometry(), spot.geometry) << c.name << " " << spot.name;
        }
        // The first button in list order gets the focus, so Enter presses it.
        EXPECT_EQ(dlg.focusWidget(), dlg.findChild<QPushButton*>(QLatin1String(c.spots.front().name))) << c.name;
        // Only lists that offer a way out get an Esc button: No or Cancel, or OK when no list was
        // given. An explicit OK gets none.
        if (c.escape)
            EXPECT_EQ(dlg.escapeButton(), dlg.findChild<QPushButton*>(QLatin1String(c.escape))) << c.name;
        else
            EXPECT_EQ(dlg.escapeButton(), nullptr) << c.name;
    }
}

TEST_F(DialogsTest, WindowGrowsWithTheWrappedTextUpTo650)
{
    // 40 words wrap into four lines; the window is as wide as the label plus its margins.
    TfmCustomMessage wrapped(words(1, 40), {btnOk}, mkAttention);
    // Forty five-letter words wrap into four lines, as in the wrapping test, so the label holds
    // three line breaks.
    EXPECT_EQ(wrapped.lbMessage->text().count(QLatin1Char('\n')), 3);
    // With an icon, the label starts right of it at x 54, 11 pixels down.
    EXPECT_EQ(wrapped.lbMessage->pos(), QPoint(54, 11));
    // Width = label width + 54 on the left + 20 on the right, but never below 250.
    EXPECT_EQ(wrapped.width(), std::max(250, 54 + wrapped.lbMessage->width() + 20));
    // Height = 11 above + label height + 55 below for the buttons, with 110 as the floor.
    EXPECT_EQ(wrapped.height(), std::max(110, 11 + wrapped.lbMessage->height() + 55));
    EXPECT_GT(wrapped.height(), 110);
    auto* ok = wrapped.btnOk;
    // The buttons sit 30 pixels above the bottom: in a 110-high window that is y 80, as in the
    // layout table.
    EXPECT_EQ(ok->y(), wrapped.height() - 30);
    EXPECT_EQ(ok->x(), RoundHalfEven((wrapped.width() - 70) / 2.0));
    EXPECT_GE(ok->y(), wrapped.lbMessage->geometry().bottom());

    // One unbreakable word stays on one line and the window stops at its greatest width.
    TfmCustomMessage longWord(QString(150, QLatin1Char('W')), {}, mkError);
    // A word of 150 letters has no blank to break at, so it stays on one line and the width stops
    // at the 650 cap.
    EXPECT_EQ(longWord.lbMessage->text().count(QLatin1Char('\n')), 0);
    EXPECT_EQ(longWord.width(), 650);

    // An empty text gives the minimum window.
    TfmCustomMessage empty(QString(), {}, mkError);
    // An empty text still gets the minimum 250 by 110 window.
    EXPECT_EQ(empty.size(), QSize(250, 110));
}

TEST_F(DialogsTest, PlainMessageTextIsCentred)
{
    TfmCustomMessage dlg(QStringLiteral("Готово"), {}, mkMessage);
    // A plain message has no icon, so the label is centred: x = RoundHalfEven((window width -
    // label width) / 2).
    EXPECT_EQ(dlg.lbMessage->x(), RoundHalfEven((dlg.width() - dlg.lbMessage->width()) / 2.0));
    EXPECT_EQ(dlg.lbMessage->y(), 11);

    // Markup in a database error is text, not formatting.
    TfmCustomMessage markup(QStringLiteral("<b>X</b>"), {}, mkError);
    // The label uses plain-text format, so "<b>X</b>" is shown literally instead of in bold.
    EXPECT_EQ(markup.lbMessage->textFormat(), Qt::PlainText);
}

// ---------------------------------------------------------------- keys and results

struct KeyCase {
    const char* name;
    std::vector<MessageButton> buttons;
    Qt::Key key;
    // -1 marks cases where the key must leave the dialog open and result() is not checked.
    int expected; // -1: the dialog stays open
};

TEST_F(DialogsTest, EnterAndEscAnswerAsTheButtonsSay)
{
    const KeyCase cases[] = {
        {"Yes/No Esc", {btnYes, btnNo}, Qt::Key_Escape, mrNo},
        {"Yes/No Enter", {btnYes, btnNo}, Qt::Key_Return, mrYes},
        {"Yes/No keypad Enter", {btnYes, btnNo}, Qt::Key_Enter, mrYes},
        {"no list Enter", {}, Qt::Key_Return, mrOk},
        {"no list Esc", {}, Qt::Key_Escape, mrOk},
        {"OK/Cancel Esc", {btnOk, btnCancel}, Qt::Key_Escape, mrCancel},
        {"OK/Cancel Enter", {btnOk, btnCancel}, Qt::Key_Return, mrOk},
        {"Yes/No/Cancel Esc", {btnYes, btnNo, btnCancel}, Qt::Key_Escape, mrCancel},
        {"explicit OK ignores Esc", {btnOk}, Qt::Key_Escape, -1},
        {"Yes/No/OK ignores Esc", {btnYes, btnNo, btnOk}, Qt::Key_Escape, -1},
        {"No first: Enter presses the focused No", {btnNo, btnYes}, Qt::Key_Return, mrNo},
    };
    for (const auto& c : cases) {
        TfmCustomMessage dlg(QStringLiteral("Удалить запись?"), c.buttons, mkConfirmation);
        dlg.show();
        // The key goes to the focused button when there is one; otherwise the dialog gets it.
        QWidget* target = dlg.focusWidget() ? dlg.focusWidget() : &dlg;
        QTest::keyClick(target, c.key);
        if (c.expected < 0) {
            EXPECT_TRUE(dlg.isVisible()) << c.name;
        } else {
            EXPECT_FALSE(dlg.isVisible()) << c.name;
            // After Enter or Esc the dialog is hidden, and result() holds the mr value of the
            // button that answered.
            EXPECT_EQ(dlg.result(), c.expected) << c.name;
        }
    }
}

TEST_F(DialogsTest, ClosingByTheTitleBarGivesCancel)
{
    TfmCustomMessage dlg(QStringLiteral("Удалить запись?"), {btnYes, btnNo}, mkConfirmation);
    dlg.show();
    // Closing from the title bar yields mrCancel even though this list has no Cancel button.
    dlg.close();
    EXPECT_EQ(dlg.result(), mrCancel);
}

TEST_F(DialogsTest, ShowCustomMessageRunsModallyAndReturnsTheAnswer)
{
    // The timer below needs a real modal widget to answer, so this object must live until
    // ShowCustomMessage returns.
    zelvo::test::RealDialogs shown;
    QString seenTitle;
    // A zero-delay timer fires only once an event loop runs, here the dialog's modal loop, so the
    // lambda finds the dialog already shown. If there is no modal widget it returns without
    // pressing anything.
    QTimer::singleShot(0, [&seenTitle] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seenTitle = modal->windowTitle();
        QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Escape);
    });
    // The "\r" in the caller's text is a line break; Esc on a Yes/No dialog answers mrNo.
    EXPECT_EQ(ShowCustomMessage(QStringLiteral("Закрыть приложение?\rВы уверены?"), {btnYes, btnNo}, mkConfirmation),
              mrNo);
    EXPECT_EQ(seenTitle, QStringLiteral("Зелво - Подтверждение"));
}

TEST_F(DialogsTest, QueuedAnswersReplaceTheDialogAndAreRecorded)
{
    // Queued answers are used in order: the first dialog gets mrYes and the second gets mrCancel.
    dialogs::setNextAnswer(mrYes);
    dialogs::setNextAnswer(mrCancel);
    EXPECT_EQ(ShowCustomMessage(QStringLiteral("Первый?"), {btnYes, btnNo}, mkConfirmation), mrYes);
    EXPECT_EQ(ShowCustomMessage(QStringLiteral("Второй"), {btnOk, btnCancel}, mkWarning, QStringLiteral("Т")),
              mrCancel);
    // Each queued dialog is recorded with its final title, text, kind and button list, so tests
    // can check what would have been shown.
    ASSERT_EQ(dialogs::shownMessages().size(), 2);
    const auto& first = dialogs::shownMessages().at(0);
    EXPECT_EQ(first.title, QStringLiteral("Зелво - Подтверждение"));
    EXPECT_EQ(first.text, QStringLiteral("Первый?"));
    EXPECT_EQ(first.kind, mkConfirmation);
    EXPECT_EQ(first.buttons, (std::vector<MessageButton>{btnYes, btnNo}));
    // A caption passed by the caller is recorded as the title in place of the application title
    // with suffix.
    EXPECT_EQ(dialogs::shownMessages().at(1).title, QStringLiteral("Т"));

    // With a fallback, code that asks unexpectedly still runs on; input queries are cancelled.
    dialogs::setFallbackAnswer(mrNo);
    // Once the queue is empty, the fallback answers every further message.
    EXPECT_EQ(ShowCustomMessage(QStringLiteral("Третий?"), {btnYes, btnNo}, mkConfirmation), mrNo);
    QString value = QStringLiteral("5");
    // Arguments are title, prompt, numeric-only, caret-at-end and the value. With only a fallback
    // set, the query returns false.
    EXPECT_FALSE(CustomInputQuery(QStringLiteral("К"), QStringLiteral("П"), true, true, value));
    // A cancelled query leaves the caller's value untouched.
    EXPECT_EQ(value, QStringLiteral("5"));
}

// Nobody queued an answer and there is no fallback: every way the program opens a dialog fails
// the running test at once with the dialog's text, and the caller goes on as after a cancel.
TEST_F(DialogsTest, AnUnansweredDialogFailsTheTestAtOnceNamingItsText)
{
    struct Case {
        const char* path;
        std::function<void()> open;
        const char* text;
    };
    // These start at values that differ from the outcomes checked after the loop, so the asserts
    // prove that the calls assigned them.
    int answer = -1;
    bool accepted = true;
    QString value = QStringLiteral("5");
    QPushButton button(QStringLiteral("Записать"));
    // The slot throws, so clicking the button sends the exception through the application-wide
    // handler, whose error box is itself an unanswered dialog.
    QObject::connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("Поставщик не выбран"); });
    const Case cases[] = {
        {"question",
         [&] {
             answer = ShowCustomMessage(QStringLiteral("Удалить заявку?"), {btnYes, btnNo}, mkConfirmation);
         },
         "Удалить заявку?"},
        {"error box", [] { ShowErrorBox(QStringLiteral("Ошибка.\rНет связи с сервером")); }, "Нет связи с сервером"},
        {"plain notice", [] { ShowPlainMessage(QStringLiteral("Обмен завершен")); }, "Обмен завершен"},
        {"input query",
         [&] {
             accepted = CustomInputQuery(QStringLiteral("Количество"), QStringLiteral("Введите:"), true, true, value);
         },
         "Количество"},
        {"exception from a slot", [&] { QTest::mouseClick(&button, Qt::LeftButton); }, "Поставщик не выбран"},
        {"a message box of its own",
         [] { QMessageBox::warning(nullptr, QStringLiteral("Зелво"), QStringLiteral("Файл занят")); }, "Файл занят"},
    };
    // The button must be visible for the simulated mouse click to reach it.
    button.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // EXPECT_NONFATAL_FAILURE passes only if running the call records exactly one nonfatal
        // failure whose message contains the given text. The failure is therefore checked here
        // instead of failing this test.
        EXPECT_NONFATAL_FAILURE(c.open(), c.text);
    }
    // The unanswered question returns mrCancel to its caller.
    EXPECT_EQ(answer, mrCancel);
    // The unanswered input query returns false and keeps the old value.
    EXPECT_FALSE(accepted);
    EXPECT_EQ(value, QStringLiteral("5"));
    // No dialog is left open after the failures.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---------------------------------------------------------------- input query

TEST_F(DialogsTest, InputDialogLayout)
{
    TfmInputQuery dlg(QStringLiteral("Количество"), QStringLiteral("Введите количество:"), true, true,
                      QStringLiteral("12"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Количество"));
    // The input dialog has a fixed size of 352 by 95.
    EXPECT_EQ(dlg.size(), QSize(352, 95));
    // The window has no close button, so the dialog is left only by OK, Cancel or the keys.
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dlg.laPrompt->text(), QStringLiteral("Введите количество:"));
    EXPECT_EQ(dlg.laPrompt->size(), QSize(322, 25));
    // The prompt wraps, so a long prompt stays inside its 322-wide label instead of widening the
    // window.
    EXPECT_TRUE(dlg.laPrompt->wordWrap());
    EXPECT_EQ(dlg.edtValue->size(), QSize(321, 24));
    EXPECT_EQ(dlg.edtValue->font().pointSize(), 10);
    EXPECT_EQ(dlg.btnOk->geometry().topLeft(), QPoint(99, 70));
    EXPECT_EQ(dlg.btnCancel->geometry().topLeft(), QPoint(186, 70));
    EXPECT_EQ(dlg.btnOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(dlg.btnCancel->text(), QStringLiteral("&Отмена"));
    // OK is the default button, so Enter in the field accepts the dialog.
    EXPECT_TRUE(dlg.btnOk->isDefault());
    // Everything inside the window.
    for (QWidget* w : {static_cast<QWidget*>(dlg.laPrompt), static_cast<QWidget*>(dlg.edtValue)})
        EXPECT_TRUE(dlg.rect().contains(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size())));
}

TEST_F(DialogsTest, CaretAtEndOrWholeTextSelected)
{
    TfmInputQuery atEnd(QStringLiteral("К"), QStringLiteral("П"), false, true, QStringLiteral("12,5"));
    atEnd.show();
    // After show() the field has the focus.
    EXPECT_EQ(atEnd.focusWidget(), atEnd.edtValue);
    EXPECT_FALSE(atEnd.edtValue->hasSelectedText());
    // With caret-at-end the caret stands after the last character: position 4 in "12,5", with
    // nothing selected.
    EXPECT_EQ(atEnd.edtValue->cursorPosition(), 4);

    TfmInputQuery selected(QStringLiteral("К"), QStringLiteral("П"), false, false, QStringLiteral("12,5"));
    selected.show();
    EXPECT_EQ(selected.focusWidget(), selected.edtValue);
    // Without caret-at-end the whole initial text is selected, so typing replaces it.
    EXPECT_EQ(selected.edtValue->selectedText(), QStringLiteral("12,5"));
}

struct FilterCase {
    const char* name;
    bool numeric;
    QChar separator;
    QString initial;
    bool caretAtEnd;
    QString typed;
    QString expected;
};

TEST_F(DialogsTest, NumericFieldFiltersTypedCharacters)
{
    // Both characters appear in the cases as typed decimal marks.
    const QChar comma(QLatin1Char(',')), point(QLatin1Char('.'));
    // Either ',' or '.' typed becomes the field's separator, and only the first one is kept. For
    // example, "1.5.5" gives "1,5", then drops the second '.' and ends as "1,55".
    const FilterCase cases[] = {
        {"comma typed", true, comma, "", true, "1,5", "1,5"},
        {"second separator dropped", true, comma, "", true, "1.5.5", "1,55"},
        {"point system", true, point, "", true, "1,5,5", "1.55"},
        {"minus anywhere, any number", true, comma, "", true, "-1-2--", "-1-2--"},
        {"letters, blanks, plus dropped", true, comma, "", true, "12a b+3e", "123"},
        {"separator already in the text", true, comma, "3,5", true, ",7", "3,57"},
        {"selected text is replaced", true, comma, "3,5", false, ",7", ",7"},
        {"caret at end appends", true, comma, "12", true, "9", "129"},
        {"text mode takes anything", false, comma, "", true, "a.b,c", "a.b,c"},
    };
    for (const auto& c : cases) {
        TfmInputQuery dlg(QStringLiteral("К"), QStringLiteral("П"), c.numeric, c.caretAtEnd, c.initial);
        // The separator is set explicitly so the results do not depend on the machine's locale.
        dlg.edtValue->setDecimalSeparator(c.separator);
        dlg.show();
        // keyClicks sends one key event per character, so each goes through the filter.
        QTest::keyClicks(dlg.edtValue, c.typed);
        EXPECT_EQ(dlg.edtValue->text(), c.expected) << c.name;
    }
}

TEST_F(DialogsTest, NumericFieldEditingKeysAndNonLatinLetters)
{
    TfmInputQuery dlg(QStringLiteral("К"), QStringLiteral("П"), true, true, QStringLiteral("123"));
    dlg.edtValue->setDecimalSeparator(QLatin1Char(','));
    dlg.show();
    // Backspace and Delete still edit in numeric mode. From "123", Backspace gives "12", and Home
    // then Delete gives "2".
    QTest::keyClick(dlg.edtValue, Qt::Key_Backspace);
    EXPECT_EQ(dlg.edtValue->text(), QStringLiteral("12"));
    QTest::keyClick(dlg.edtValue, Qt::Key_Home);
    QTest::keyClick(dlg.edtValue, Qt::Key_Delete);
    EXPECT_EQ(dlg.edtValue->text(), QStringLiteral("2"));
    // The key code is unknown and only the text is set, so the filter must go by the typed
    // character. A Cyrillic letter is dropped.
    QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("б"));
    QApplication::sendEvent(dlg.edtValue, &cyrillic);
    // A digit outside ASCII is dropped as well, so the field keeps only ASCII digits.
    QKeyEvent arabicDigit(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0663)));
    QApplication::sendEvent(dlg.edtValue, &arabicDigit);
    EXPECT_EQ(dlg.edtValue->text(), QStringLiteral("2"));
}

TEST_F(DialogsTest, NumericFieldFiltersPastedText)
{
    TfmInputQuery dlg(QStringLiteral("К"), QStringLiteral("П"), true, true, QString());
    dlg.edtValue->setDecimalSeparator(QLatin1Char(','));
    dlg.show();
    // Paste must not smuggle letters past the key filter.
    EXPECT_FALSE(dlg.edtValue->acceptDrops());
    // Dropping is disabled on the field, which is asserted just above, so only keyboard and menu
    // paste remain.
    QGuiApplication::clipboard()->setText(QStringLiteral("1a2.3b,4 шт"));
    // Under the offscreen platform the clipboard may not hold text; the test is skipped then, not
    // failed.
    if (QGuiApplication::clipboard()->text() != QStringLiteral("1a2.3b,4 шт"))
        GTEST_SKIP() << "no clipboard here";
    QTest::keyClick(dlg.edtValue, Qt::Key_V, Qt::ControlModifier);
    // The paste is filtered like typing: 1 and 2 are kept, 'a' and 'b' are dropped, '.' becomes
    // ',', the later ',' is a second separator and is dropped, 4 is kept and " шт" is dropped. The
    // result is "12,34".
    EXPECT_EQ(dlg.edtValue->text(), QStringLiteral("12,34"));

    // The context menu's paste goes through the same filter.
    dlg.edtValue->clear();
    // The field is cleared first so the menu paste starts from empty. The caller owns the returned
    // menu, so unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(dlg.edtValue->createContextMenu());
    QAction* paste = nullptr;
    // The action is found by its visible caption with the '&' mnemonic removed, so this depends on
    // the Russian menu captions.
    for (QAction* a : menu->actions())
        if (a->text().remove(QLatin1Char('&')).contains(QStringLiteral("Вставить")))
            paste = a;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    EXPECT_EQ(dlg.edtValue->text(), QStringLiteral("12,34"));

    // In text mode paste stays as it is.
    TfmInputQuery text(QStringLiteral("К"), QStringLiteral("П"), false, true, QString());
    text.show();
    QTest::keyClick(text.edtValue, Qt::Key_V, Qt::ControlModifier);
    // In text mode the clipboard text is pasted unchanged, letters and blanks included.
    EXPECT_EQ(text.edtValue->text(), QStringLiteral("1a2.3b,4 шт"));
}

TEST_F(DialogsTest, CustomInputQueryChangesTheValueOnlyOnOk)
{
    zelvo::test::RealDialogs shown;
    QString value = QStringLiteral("7");
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TfmInputQuery*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // Caret-at-end is false, so "7" is selected and the typed "42" replaces it.
        QTest::keyClicks(dlg->edtValue, QStringLiteral("42")); // replaces the selected "7"
        // Enter presses the default OK, so the query returns true and writes the field into value.
        QTest::keyClick(dlg->edtValue, Qt::Key_Return);
    });
    EXPECT_TRUE(CustomInputQuery(QStringLiteral("Количество"), QStringLiteral("Введите:"), true, false, value));
    EXPECT_EQ(value, QStringLiteral("42"));

    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TfmInputQuery*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        QTest::keyClicks(dlg->edtValue, QStringLiteral("99"));
        // Esc cancels, so the typed "99" is discarded and value keeps "42".
        QTest::keyClick(dlg->edtValue, Qt::Key_Escape);
    });
    EXPECT_FALSE(CustomInputQuery(QStringLiteral("Количество"), QStringLiteral("Введите:"), true, true, value));
    EXPECT_EQ(value, QStringLiteral("42"));

    // Queued inputs are used in order: the first accepts with "15", the second cancels, so its
    // "16" is never written.
    dialogs::setNextInput(true, QStringLiteral("15"));
    dialogs::setNextInput(false, QStringLiteral("16"));
    EXPECT_TRUE(CustomInputQuery(QStringLiteral("К"), QStringLiteral("П"), true, true, value));
    EXPECT_EQ(value, QStringLiteral("15"));
    EXPECT_FALSE(CustomInputQuery(QStringLiteral("К"), QStringLiteral("П"), true, true, value));
    EXPECT_EQ(value, QStringLiteral("15"));
    ASSERT_EQ(dialogs::shownInputs().size(), 2);
    // Each query is recorded with the value passed in, so the first record holds "42", the value
    // before "15" was written.
    EXPECT_EQ(dialogs::shownInputs().at(0).value, QStringLiteral("42"));
    EXPECT_TRUE(dialogs::shownInputs().at(0).numericOnly);
}

// ---------------------------------------------------------------- application-wide handler

TEST_F(DialogsTest, UncaughtExceptionFromASlotShowsTheErrorBoxAndTheProgramGoesOn)
{
    // The error box title is the application title with no kind suffix.
    SetApplicationTitle(QStringLiteral("Аптека 1, GUID - 0A1B2C3D"));
    QPushButton button(QStringLiteral("Записать"));
    int calls = 0;
    // The counter shows that the slot really ran on each click, even though it throws.
    QObject::connect(&button, &QPushButton::clicked, [&calls] {
        ++calls;
        throw std::runtime_error("Нарушение ограничения уникальности");
    });
    button.show();

    // The first time the real box comes up and is closed by OK.
    std::optional<zelvo::test::RealDialogs> shown{std::in_place};
    QString boxText, boxTitle;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    // The lambda records the box's text, title and icon before clicking OK, because the box is
    // gone once the click returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxText = box->text();
        boxTitle = box->windowTitle();
        boxIcon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    // The click returns only after the box is closed, so the values above are set by then. Being
    // std::optional, shown can be ended here while the test goes on.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(boxText, QStringLiteral("Нарушение ограничения уникальности"));
    EXPECT_EQ(boxTitle, QStringLiteral("Аптека 1, GUID - 0A1B2C3D"));
    EXPECT_EQ(boxIcon, QMessageBox::Critical);

    // The same button works again, and an exception from a queued call is caught as well.
    shown.reset();
    // With the real dialogs ended, later error boxes are answered by this fallback and recorded.
    dialogs::setFallbackAnswer(mrOk);
    QTest::mouseClick(&button, Qt::LeftButton);
    // The same button fires again after its earlier exception, so the handler left the program
    // usable.
    EXPECT_EQ(calls, 2);

    bool ranAfter = false;
    // A local event loop delivers the three zero-delay timers in the order they were started. The
    // last one quits the loop, so exec() returns only if the two throwing timers did not end it.
    QEventLoop loop;
    // A database error is caught like any other and shows its own message.
    QTimer::singleShot(0, [] { throw zelvo::db::DbError(QStringLiteral("lock conflict on no wait transaction")); });
    // A thrown int has no message, so the box shows the generic text checked at the end.
    QTimer::singleShot(0, [] { throw 42; });
    QTimer::singleShot(0, [&] {
        ranAfter = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(ranAfter);

    // Only the boxes answered by the fallback are recorded: at(0) comes from the second click, not
    // from the box answered for real.
    ASSERT_EQ(dialogs::shownMessages().size(), 3);
    EXPECT_TRUE(dialogs::shownMessages().at(0).plainBox);
    EXPECT_EQ(dialogs::shownMessages().at(0).text, QStringLiteral("Нарушение ограничения уникальности"));
    EXPECT_EQ(dialogs::shownMessages().at(1).text, QStringLiteral("lock conflict on no wait transaction"));
    EXPECT_EQ(dialogs::shownMessages().at(2).text, QStringLiteral("Неизвестная ошибка."));
}

// ---------------------------------------------------------------- pictures

TEST_F(DialogsTest, RendersWithEverythingInsideTheWindow)
{
    // Set ZELVO_SHOT_DIR to keep the pictures for a look by eye.
    const QString dir = qEnvironmentVariable("ZELVO_SHOT_DIR");
    TfmCustomMessage message(QStringLiteral("Ошибка.\nНе удалось записать заказ поставщику: ") + words(1, 30),
                             {btnYes, btnNo, btnCancel}, mkError);
    message.show();
    // grab() renders the widget offscreen, so no screen is needed.
    const QImage messageShot = message.grab().toImage();
    // The picture is in device pixels, so its size is the window size times the pixel ratio.
    EXPECT_EQ(messageShot.size(), message.size() * message.devicePixelRatio());
    EXPECT_TRUE(message.rect().contains(message.lbMessage->geometry()));
    // The wrapped label must end above the buttons, or the text would overlap them.
    EXPECT_LT(message.lbMessage->geometry().bottom(), message.btnYes->y());

    TfmInputQuery input(QStringLiteral("Количество"), QStringLiteral("Введите количество для заказа:"), true, true,
                        QStringLiteral("12,5"));
    input.show();
    const QImage inputShot = input.grab().toImage();
    EXPECT_FALSE(inputShot.isNull());
    // Pictures are written only when ZELVO_SHOT_DIR is set. mkpath creates the folder and any
    // missing parents.
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        messageShot.save(dir + QStringLiteral("/message.png"));
        inputShot.save(dir + QStringLiteral("/input.png"));
        TfmCustomMessage confirm(QStringLiteral("Закрыть приложение?\rВы уверены?"), {btnYes, btnNo}, mkConfirmation);
        confirm.show();
        confirm.grab().save(dir + QStringLiteral("/confirm.png"));
        TfmCustomMessage plain(QStringLiteral("Обмен завершен"), {}, mkMessage);
        plain.show();
        plain.grab().save(dir + QStringLiteral("/plain.png"));
    }
}

} // namespace
