/*
 * Builds a small fixed-size dialog by hand, with no layouts: the constructor places every child at
 * pixel coordinates, and Qt's parent links own them all. Showing it places it once, on the first
 * show, and puts the focus on the button each time. Accepting through that button closes it;
 * Escape is swallowed before the base class can treat it as a rejection.
 */
#include "abbox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "Fonts.h"

// Starts null and is not set by the constructor, so code that creates the box must store it here
// itself.
TAboutBox* AboutBox = nullptr;

namespace {

// Sizes the label to its text in the font it has at that moment; a later change of font needs
// another adjustSize(). The parent owns the result.
QLabel* AutoSizedLabel(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The coordinates below rely on this size: the button spans 111 to 186, leaving 111 pixels on
    // its left and 112 on its right.
    setFixedSize(298, 213);
    setFont(WindowFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 281, 161);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 32, 32);
    ProgramIcon->setPixmap(QIcon(QStringLiteral(":/icons/orvalen.svg")).pixmap(32, 32));

    ProductName = AutoSizedLabel(Panel1, QStringLiteral("Orvalen"), 43, 4);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setFont(TitleFont());
    // The helper measured the text in the inherited font, so the larger or smaller title font
    // could be clipped without this.
    ProductName->adjustSize();

    // The macro must be a string literal, since it is joined to its neighbours at compile time.
    Version = AutoSizedLabel(Panel1, QStringLiteral("V(" ORVALEN_VERSION_SHORT ")"), 238, 25);
    Version->setObjectName(QStringLiteral("Version"));
    Copyright = AutoSizedLabel(Panel1, QStringLiteral("© 2026 Orvalen developers"), 8, 50);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Label1 = AutoSizedLabel(Panel1, QStringLiteral("dev@orvalen.local"), 8, 65);
    Label1->setObjectName(QStringLiteral("Label1"));

    StaticText1 = new QLabel(QStringLiteral("Программа просмотра структуры .dd файла."), Panel1);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(5, 82, 271, 74);
    StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setWordWrap(true);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 180, 75, 25);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    if (!shownBefore_) {
        // Centred on the screen the first time; later wherever the user left it.
        shownBefore_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        }
        // Tells QDialog::showEvent below that the position is settled, so it does not place the
        // box itself.
        setAttribute(Qt::WA_Moved);
    }
    QDialog::showEvent(event);
    OKButton->setFocus();
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // No cancel button: Escape does not close the box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
