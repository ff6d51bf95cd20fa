/*
 * Builds a fixed-size about dialog from widgets placed at fixed pixel positions. A raised top
 * panel holds a logo painted in code, the program name drawn twice to give a shadow, an underlined
 * version line and three support lines. Below the panel sit a "GUID" caption and a read-only field
 * with the station identifier. That field is filled in the constructor and filled again by
 * showEvent each time the dialog appears.
 */
#include "app/About.h"

#include "app/Environment.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zelvo::app {

namespace {

// The logo: a pharmacy cross and the company name on a light band, drawn
// here so that the program needs no picture file.
QPixmap logoPixmap()
{
    // The pixmap is 300×67, the same size imLogo gets, so the label shows it unscaled. The
    // transparent fill keeps the corners outside the rounded band see-through.
    QPixmap pixmap(300, 67);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs across the full 300-pixel width, from dark green at the left to pale green
    // at the right.
    QLinearGradient band(0, 0, 300, 0);
    band.setColorAt(0, QColor(0x2e, 0x7d, 0x32));
    band.setColorAt(1, QColor(0xc8, 0xe6, 0xc9));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(QRectF(2, 6, 296, 55), 8, 8);
    QPainterPath cross;
    cross.addRect(QRectF(22, 16, 12, 36));
    cross.addRect(QRectF(10, 28, 36, 12));
    // The two rectangles overlap in the square 22..34 × 28..40. Winding fill plus simplified()
    // merges them into one cross outline, so that centre square is filled rather than left as a
    // hole, as an odd-even fill would leave it.
    cross.setFillRule(Qt::WindingFill);
    p.setBrush(Qt::white);
    p.drawPath(cross.simplified());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The text box starts at x=60, clear of the cross, which ends at x=46.
    p.drawText(QRectF(60, 6, 230, 55), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("БРИСОЛ"));
    return pixmap;
}

QFont nameFont()
{
    QFont font(QStringLiteral("Times New Roman"));
    // The serif style hint lets font matching pick another serif face when the named one is
    // absent. The width check in the constructor measures this same font.
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(35);
    font.setBold(true);
    return font;
}

QLabel* centredLine(QWidget* parent, const QString& text, int top, int height)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Each line spans x 1..301 of the 302-wide panel, so the text is centred on the whole panel.
    label->setGeometry(1, top, 300, height);
    return label;
}

} // namespace

QString TfmAbout::VersionLine()
{
    return QStringLiteral("Версия ") + QStringLiteral(ZELVO_VERSION);
}

TfmAbout::TfmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(302, 223);

    pnTop = new QFrame(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    pnTop->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnTop->setLineWidth(1);
    pnTop->setGeometry(0, 0, 302, 183);

    imLogo = new QLabel(pnTop);
    imLogo->setObjectName(QStringLiteral("imLogo"));
    imLogo->setPixmap(logoPixmap());
    imLogo->setGeometry(1, 1, 300, 67);

    // Drawn twice, a pixel apart, for the shadow.
    laNameShadow = new QLabel(QStringLiteral("ЗЕЛВО"), pnTop);
    laNameShadow->setFont(nameFont());
    laNameShadow->setAlignment(Qt::AlignCenter);
    laNameShadow->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    // The shadow label is one pixel right of and below laName, and is created first so laName is
    // painted over it.
    laNameShadow->setGeometry(92, 66, 122, 40);
    laName = new QLabel(QStringLiteral("ЗЕЛВО"), pnTop);
    laName->setObjectName(QStringLiteral("laName"));
    laName->setFont(nameFont());
    laName->setAlignment(Qt::AlignCenter);
    laName->setStyleSheet(QStringLiteral("color: blue; background: transparent;"));
    laName->setGeometry(91, 65, 122, 40);
    // Without Times New Roman a wider serif stands in: keep the name whole
    // and centred where it was meant to be.
    const int needed = QFontMetrics(nameFont()).horizontalAdvance(QStringLiteral("ЗЕЛВО")) + 6;
    if (needed > 122) {
        const int left = 91 + 61 - needed / 2;
        laNameShadow->setGeometry(left + 1, 66, needed, 40);
        laName->setGeometry(left, 65, needed, 40);
    }

    laVersion = centredLine(pnTop, VersionLine(), 108, 20);
    laVersion->setObjectName(QStringLiteral("laVersion"));
    QFont underlined = laVersion->font();
    underlined.setUnderline(true);
    laVersion->setFont(underlined);

    laSupport1 = centredLine(pnTop, QStringLiteral("Сопровождение: ваша служба поддержки"), 130, 16);
    laSupport2 = centredLine(pnTop, QStringLiteral("При обращении назовите версию"), 146, 16);
    laSupport3 = centredLine(pnTop, QStringLiteral("и GUID этого рабочего места"), 162, 16);

    // The parent is the dialog, not pnTop: this row sits at y=192, below the panel's 183-pixel
    // height.
    laGUID = new QLabel(QStringLiteral("GUID"), this);
    laGUID->setObjectName(QStringLiteral("laGUID"));
    QFont bold = laGUID->font();
    bold.setBold(true);
    bold.setPointSize(10);
    laGUID->setFont(bold);
    laGUID->setGeometry(12, 192, 50, 24);

    edtGUID = new QLineEdit(this);
    edtGUID->setObjectName(QStringLiteral("edtGUID"));
    edtGUID->setReadOnly(true);
    QFont boldEdit = edtGUID->font();
    boldEdit.setBold(true);
    edtGUID->setFont(boldEdit);
    QPalette pal = edtGUID->palette();
    // The field's base colour takes the button colour, so the read-only text does not look like an
    // editable box.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    edtGUID->setPalette(pal);
    edtGUID->setGeometry(60, 192, 233, 24);
    edtGUID->setText(StationId());
}

void TfmAbout::showEvent(QShowEvent* event)
{
    // Read again on showing: the identifier belongs to the current folder's volume.
    edtGUID->setText(StationId());
    QDialog::showEvent(event);
}

} // namespace zelvo::app
