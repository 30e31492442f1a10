#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The preview window: shows what the server sent for a message's header and first
// lines. It keeps no state but its text; closing it affects no session.
class BodyForm : public QWidget
{
    Q_OBJECT

public:
    explicit BodyForm(QWidget* parent = nullptr);

    // The reply as received (CR LF line ends, one character per byte); shown decoded
    // as UTF-8 where its bytes are valid UTF-8.
    void SetText(const QString& text);
    QString Text() const;

    QPlainTextEdit* BodyText;
    QPushButton* Command1;
};
