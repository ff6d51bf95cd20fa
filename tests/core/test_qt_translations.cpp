// Qt's own texts the pharmacist meets: standard buttons and the context menu
// of every input field.
#include "core/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(QtTranslations, StandardButtonsAndFieldMenuAreRussian)
{
    // Translations are installed into the running application object, which has to exist before
    // this test runs.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // A false result means the translation files could not be loaded, and the message says which
    // package to install.
    ASSERT_TRUE(zelvo::core::InstallQtTranslations(*QCoreApplication::instance()))
        << "qt6-translations-l10n is not installed";

    const struct {
        QDialogButtonBox::StandardButton button;
        const char16_t* text;
    } buttons[] = {
        {QDialogButtonBox::Cancel, u"Отмена"},
        {QDialogButtonBox::Yes, u"Да"},
        {QDialogButtonBox::No, u"Нет"},
        {QDialogButtonBox::Close, u"Закрыть"},
    };
    QDialogButtonBox box;
    for (const auto& b : buttons) {
        QPushButton* button = box.addButton(b.button);
        ASSERT_NE(button, nullptr);
        // Mnemonic ampersands are removed before comparing, so their position in a translation
        // does not matter.
        EXPECT_EQ(button->text().remove(QLatin1Char('&')), QString::fromUtf16(b.text));
    }

    QLineEdit edit(QStringLiteral("текст"));
    edit.selectAll();
    // createStandardContextMenu passes ownership of the menu to the caller, so unique_ptr deletes
    // it.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    for (const QString& expected :
         {QStringLiteral("Копировать"), QStringLiteral("Вставить"), QStringLiteral("Выделить всё")})
        EXPECT_TRUE(texts.contains(expected)) << texts.join(QLatin1Char('|')).toStdString();
}

} // namespace
