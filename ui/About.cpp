/*
 * Builds a fixed-size modal box from three labels laid out in dialog units, and turns the driver's
 * raw version text into a display line. The constructor does all the layout and formatting once;
 * the line getters read the text back from the labels, so they return what is shown.
 * RunAboutCommand creates the box, blocks until it is dismissed, and uses the caller's flag to
 * refuse a second one meanwhile.
 */
#include "ui/About.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "app/StringTable.h"

namespace {
// Dialog units of the 8-point dialog font at 96 dpi.
int DluX(int x) {
    // Four horizontal units make 6 pixels and eight vertical ones 13. Integer division drops the
    // fraction: the box of 164 x 117 units becomes 246 x 190 pixels.
    return x * 3 / 2;
}
int DluY(int y) {
    return y * 13 / 8;
}
QRect DluRect(int x, int y, int w, int h) {
    return QRect(DluX(x), DluY(y), DluX(w), DluY(h));
}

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
    // The geometry has to be set first, since the picture is drawn at the label's current size.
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

QString CAbout::VersionLine() const {
    return m_version->text();
}
QString CAbout::DriverLine() const {
    return m_driver->text();
}

QString CAbout::FormatDriverLine(const std::string& driverVersion) {
    QString line = LoadString(vorn_strings::kDriver);
    // "major.minor.build[.revision]", each part a plain decimal of at most 16 bits; the text
    // may carry surrounding white space (a version file's line end). Anything else is no
    // readable version and the line stays "Driver".
    const auto first = driverVersion.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return line;
    const auto last = driverVersion.find_last_not_of(" \t\r\n");
    const std::string_view text(driverVersion.data() + first, last - first + 1);
    unsigned parts[4] = {};
    std::size_t count = 0;
    std::size_t pos = 0;
    // The <= lets a trailing dot be seen: after "2.0.8." pos equals the size, the next part is
    // empty and the text is refused. Without a trailing dot, pos ends one past the size and the
    // loop stops.
    while (pos <= text.size()) {
        // A fifth part is refused here, before it could be stored beyond the array.
        if (count == 4) return line;
        const std::size_t dot = std::min(text.find('.', pos), text.size());
        const std::string_view part = text.substr(pos, dot - pos);
        unsigned value = 0;
        // from_chars takes no sign or leading space for an unsigned value and stops at the first
        // non-digit, so comparing end refuses "8a".
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 0xFFFF)
            return line;
        parts[count++] = value;
        pos = dot + 1;
    }
    if (count < 3) return line;
    line += QStringLiteral(" Version: %1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
    return line;
}

void CAbout::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

// exec() runs its own event loop, so the command can arrive again while the box is open; the flag,
// set before the box is built, makes that call return false. The caller's flag must outlive the
// box.
bool RunAboutCommand(bool& aboutOpen, const std::string& driverVersion, QWidget* parent) {
    if (aboutOpen) return false;
    aboutOpen = true;
    CAbout box(driverVersion, parent);
    box.exec();
    aboutOpen = false;
    return true;
}
