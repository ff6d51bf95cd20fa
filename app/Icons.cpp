/*
 * Supplies the pictures for actions and for the program itself. EnsureIconTheme picks a system
 * icon theme, but only when no theme other than "hicolor" is set. ThemeIcon looks a name up in the
 * current theme and falls back to a style picture from a fixed table. BuiltInAppIcon paints the
 * program picture at several sizes, so no image file is needed.
 */
#include "app/Icons.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QStyle>

namespace zelvo::app {

void EnsureIconTheme()
{
    const QString current = QIcon::themeName();
    // An empty name and the bare "hicolor" base both count as no choice. Any other name is the
    // desktop's choice and is kept.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    const QStringList roots = QIcon::themeSearchPaths();
    // Themes are tried in this order, and the first one found under any search root wins. If
    // neither exists, the theme name stays as it was.
    for (const QString& theme : {QStringLiteral("Adwaita"), QStringLiteral("breeze")}) {
        for (const QString& root : roots) {
            if (QDir(root + QLatin1Char('/') + theme).exists()) {
                QIcon::setThemeName(theme);
                return;
            }
        }
    }
}

QIcon ThemeIcon(const QString& name)
{
    static const QHash<QString, QStyle::StandardPixmap> fallback = {
        {QStringLiteral("x-office-spreadsheet"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("document-properties"), QStyle::SP_FileDialogContentsView},
        {QStringLiteral("view-list"), QStyle::SP_FileDialogListView},
        {QStringLiteral("address-book-new"), QStyle::SP_DirHomeIcon},
        {QStringLiteral("emblem-package"), QStyle::SP_DriveFDIcon},
        {QStringLiteral("mail-mark-junk"), QStyle::SP_MessageBoxCritical},
        {QStringLiteral("mail-send-receive"), QStyle::SP_BrowserReload},
        {QStringLiteral("x-office-document"), QStyle::SP_FileIcon},
        {QStringLiteral("document-print"), QStyle::SP_FileDialogInfoView},
        {QStringLiteral("help-about"), QStyle::SP_MessageBoxInformation},
        {QStringLiteral("application-exit"), QStyle::SP_DialogCloseButton},
        {QStringLiteral("preferences-system"), QStyle::SP_ComputerIcon},
        {QStringLiteral("view-refresh"), QStyle::SP_BrowserReload},
        {QStringLiteral("document-save"), QStyle::SP_DialogSaveButton},
        {QStringLiteral("window-close"), QStyle::SP_DialogCloseButton},
        {QStringLiteral("document-open"), QStyle::SP_DirOpenIcon},
    };
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
        return icon;
    // The style exists only with a QApplication. Without one, or for a name missing from the
    // table, the result is a null icon.
    if (QApplication::instance() && fallback.contains(name))
        return QApplication::style()->standardIcon(fallback.value(name));
    return {};
}

QIcon BuiltInAppIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2e, 0x7d, 0x32));
        // For size 48, third is 16. A vertical bar from x 16 to 32 runs the full height, and a
        // horizontal bar from y 16 to 32 runs the full width; together they form the cross.
        const qreal third = size / 3.0;
        p.drawRect(QRectF(third, 0, third, size));
        p.drawRect(QRectF(0, third, size, third));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace zelvo::app
