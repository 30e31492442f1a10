#pragma once

#include "ConnectionSecurity.h"

#include <QDialog>

class QLabel;
class QPushButton;

// Asks whether to trust a server certificate that failed the check. Nothing is
// trusted unless the user presses "Diesem Zertifikat vertrauen"; Escape, the close
// box and Enter on the preset button all mean "Abbrechen".
class CertificateForm : public QDialog
{
    Q_OBJECT

public:
    CertificateForm(const CertificateCheck& check, QWidget* parent = nullptr);

    // Shows the dialog modally; true only for an explicit trust.
    static bool AskTrust(QWidget* parent, const CertificateCheck& check);

    // The whole explanation as shown, for a reader who copies it and for tests.
    QString DetailsText() const;

    QLabel* Heading;
    QLabel* Details;
    QLabel* Advice;
    QPushButton* TrustButton;
    QPushButton* CancelButton;
};
