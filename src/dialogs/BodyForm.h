#pragma once

#include <QWidget>

class QCheckBox;
class QColor;
class QPlainTextEdit;
class QPushButton;

// The preview window: shows what the server sent for a message's header and first
// lines. It keeps no state but its text; closing it affects no session.
class BodyForm : public QWidget
{
    Q_OBJECT

public:
    explicit BodyForm(QWidget* parent = nullptr);

    // The reply as received (CR LF line ends, one character per byte). Shown readable
    // (header block and decoded text) unless "Rohtext" is checked; the raw view shows
    // it as received, decoded as UTF-8 where its bytes are valid UTF-8.
    void SetText(const QString& text);
    // What the window shows at the moment.
    QString Text() const;

    // The text colour: `preferred` where it stands out enough against `background`
    // (a contrast ratio of at least 4.5:1), else the same hue darkened (or, on a dark
    // background, lightened) until it does.
    static QColor ReadableTextColor(const QColor& preferred, const QColor& background);
    static double ContrastRatio(const QColor& a, const QColor& b);

    QPlainTextEdit* BodyText;
    QCheckBox* RawCheck;
    QPushButton* OkButton;

private:
    void ShowText();

    QString Received;
};
