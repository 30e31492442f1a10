#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>

// Works through the modal windows a GUI test provokes, one step per window, as a user
// would: each step gets the window that opened and acts on it. A box that opens with
// no step left is answered with its escape button and recorded, so a test never hangs.
class ModalDriver : public QObject
{
public:
    using Step = std::function<void(QWidget* modal)>;

    ModalDriver()
    {
        Timer.setInterval(5);
        connect(&Timer, &QTimer::timeout, this, [this] { Poll(); });
        Timer.start();
    }

    // Presses the button with this text (access-key ampersands ignored) in a message box.
    void Answer(const QString& buttonText)
    {
        Steps.append([this, buttonText](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                Unexpected << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
                return;
            }
            Record(box);
            for (QAbstractButton* b : box->buttons()) {
                if (b->text().remove(u'&') == buttonText) {
                    b->click();
                    return;
                }
            }
            Unexpected << QStringLiteral("no button ") + buttonText;
            box->close();
        });
    }
    void Then(Step step) { Steps.append(std::move(step)); }
    bool Finished() const { return Steps.isEmpty(); }

    QStringList Texts, Titles, Unexpected;
    QList<QMessageBox::Icon> Icons;

private:
    void Record(QMessageBox* box)
    {
        Texts << box->text();
        Titles << box->windowTitle();
        Icons << box->icon();
    }
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == Last || !modal->isVisible())
            return;
        Last = modal;
        if (Steps.isEmpty()) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                Record(box);
                Unexpected << box->text();
                if (box->escapeButton())
                    box->escapeButton()->click();
                else
                    box->close();
            } else {
                Unexpected << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
            return;
        }
        Step step = Steps.takeFirst();
        // Act from the event loop, not from inside the poll, as a user's click would.
        QTimer::singleShot(0, modal, [modal, step] { step(modal); });
    }

    QTimer Timer;
    QList<Step> Steps;
    QPointer<QWidget> Last;
};
