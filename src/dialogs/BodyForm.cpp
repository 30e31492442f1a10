#include "BodyForm.h"

#include "KeyboardFocus.h"
#include "MessageListModel.h"
#include "Twips.h"

#include <QPlainTextEdit>
#include <QPushButton>

BodyForm::BodyForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , BodyText(new QPlainTextEdit(this))
    , Command1(new QPushButton(QStringLiteral("&OK"), this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(TwipsToPixels(8910), TwipsToPixels(5760));

    BodyText->setGeometry(TwipsRect(120, 120, 8655, 4995));
    BodyText->setReadOnly(true);
    BodyText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    BodyText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    BodyText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    BodyText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BodyText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette p = BodyText->palette();
    p.setColor(QPalette::Text, p.color(QPalette::Highlight));
    BodyText->setPalette(p);
    SetText(QStringLiteral("( - leer - )\r\n"));

    const int buttonWidth = 1215;
    Command1->setGeometry(TwipsRect(120 + (8655 - buttonWidth) / 2, 5280, buttonWidth, 375));
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
    setTabOrder(BodyText, Command1);
    ShowKeyboardFocusFromStart(this);
}

void BodyForm::SetText(const QString& text)
{
    QString shown = MessageListModel::DisplayText(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    BodyText->setPlainText(shown);
}

QString BodyForm::Text() const
{
    return BodyText->toPlainText();
}
