#include "ui/About.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

#include "app/StringTable.h"

namespace {
// Dialog units of the 8-point dialog font at 96 dpi.
int DluX(int x) { return x * 3 / 2; }
int DluY(int y) { return y * 13 / 8; }
QRect DluRect(int x, int y, int w, int h) { return QRect(DluX(x), DluY(y), DluX(w), DluY(h)); }

// Picture 265: the application's name on a blue gradient.
QPixmap AboutPicture(const QSize& size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0.0, QColor(0x10, 0x20, 0x50));
    g.setColorAt(1.0, QColor(0x30, 0x70, 0xC0));
    p.fillRect(pixmap.rect(), g);
    QFont font = p.font();
    font.setPointSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Orvane"));
    return pixmap;
}
}  // namespace

CAbout::CAbout(const std::string& driverVersion, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kDialogId));
    setModal(true);
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);  // the 8-point dialog font the layout is measured in
    setFont(dialogFont);
    setFixedSize(DluX(164), DluY(117));
    setWindowTitle(LoadString(vorn_strings::kAbout) + QLatin1Char(' ') +
                   LoadString(vorn_strings::kApplicationTitle));

    auto* picture = new QLabel(this);
    picture->setObjectName(QString::number(kBitmapId));
    picture->setGeometry(DluRect(0, 0, 164, 84));
    picture->setPixmap(AboutPicture(picture->size()));

    m_version = new QLabel(this);
    m_version->setObjectName(QString::number(IDC_VERSION));
    m_version->setGeometry(DluRect(24, 89, 137, 8));
    m_version->setText(LoadString(vorn_strings::kApplicationTitle) + QStringLiteral(" Version: ") +
                       QString::fromLatin1(kAppVersion));

    m_driver = new QLabel(this);
    m_driver->setObjectName(QString::number(IDC_DRIVER));
    m_driver->setGeometry(DluRect(24, 100, 137, 8));
    m_driver->setText(FormatDriverLine(driverVersion));

    // The picture and the texts let clicks through, so a click anywhere closes the box.
    for (QLabel* label : {picture, m_version, m_driver})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString CAbout::VersionLine() const { return m_version->text(); }
QString CAbout::DriverLine() const { return m_driver->text(); }

QString CAbout::FormatDriverLine(const std::string& driverVersion) {
    QString line = LoadString(vorn_strings::kDriver);
    unsigned major = 0, minor = 0, build = 0;
    char rest = 0;
    // "%d.%d.%d": the first three parts; a fourth part (or none beyond the third) is allowed.
    const int n = std::sscanf(driverVersion.c_str(), "%u.%u.%u%c", &major, &minor, &build, &rest);
    if (n == 3 || (n == 4 && rest == '.')) {
        if (major <= 0xFFFF && minor <= 0xFFFF && build <= 0xFFFF)
            line += QStringLiteral(" Version: %1.%2.%3").arg(major).arg(minor).arg(build);
    }
    return line;
}

void CAbout::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

bool RunAboutCommand(bool& aboutOpen, const std::string& driverVersion, QWidget* parent) {
    if (aboutOpen) return false;
    aboutOpen = true;
    CAbout box(driverVersion, parent);
    box.exec();
    aboutOpen = false;
    return true;
}
